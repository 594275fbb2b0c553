/*
 * Checks the simulated NAND in four parts: the piece CRC against its bytewise definition, the part
 * table, NandFlash's rules for programming, erasing and bad blocks, and the flash operations a
 * booted device answers over its request channel. NandDevice wires a one-chip flash into a device
 * registered in process and boots it with a handoff record of page size, pages per block and spare
 * size. Its helpers keep the request order the device expects: program first writes the data, then
 * each helper sets the data address and length, issues the operation and reads the status word.
 * ProgramModeTest sends pieces in each mode and compares both the raw pages and the read-back.
 */
#include "sim/nand_flash.h"

#include <gtest/gtest.h>

#include "sim/in_process.h"
#include "sim/piece_crc.h"
#include "sim/soc_device.h"
#include "tests/sim/host.h"
#include "wire/nand_word.h"
#include "wire/requests.h"

namespace qvsim {
namespace {

using test::Host;
using test::pattern;

TEST(PieceCrc, KnownAnswers) {
  // With a zero start and no final inversion, an input of up to four bytes comes out as the bytes
  // themselves: "abc" gives 0x00616263, and the empty input gives 0.
  const auto crc = [](std::string_view text) {
    return piece_crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  EXPECT_EQ(crc(""), 0u);
  EXPECT_EQ(crc("abc"), 0x00616263u);
  EXPECT_EQ(crc("123456789"), 0xCCBD34E2u);
}

// The table-driven form against the byte-at-a-time definition, across the
// lengths where its paths meet (under 4 bytes, the 8-byte steps, the tail).
TEST(PieceCrc, MatchesTheBytewiseDefinition) {
  std::uint32_t table[256];
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = i << 24;
    // Each entry is the top byte i run through eight MSB-first shifts with the polynomial
    // 0x04C11DB7.
    for (int b = 0; b < 8; ++b) v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : v << 1;
    table[i] = v;
  }
  const auto data = pattern(4096, 11);
  for (std::size_t size : {0u, 1u, 3u, 4u, 5u, 11u, 12u, 13u, 64u, 1000u, 4093u, 4096u}) {
    std::uint32_t crc = 0;
    // The definition shifts the next byte into the low end and xors in the table entry of the byte
    // pushed out of the top.
    for (std::size_t i = 0; i < size; ++i) crc = ((crc << 8) | data[i]) ^ table[crc >> 24];
    EXPECT_EQ(piece_crc32(data.data(), size), crc) << size;
  }
}

TEST(NandParts, KnownPartsAndTheirDatabaseKeys) {
  // The lookup ignores case. Block bytes count data only: 64 pages × 2048 = 131072.
  const NandPart* part = find_nand_part("k9f2g08u0b");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->flash_id(), 0xECDA);
  EXPECT_EQ(part->extended_id(), 0x449510u);
  EXPECT_EQ(part->block_bytes(), 131072u);
  EXPECT_EQ(nand_parts().front().name, "K9F2G08U0B");
  EXPECT_EQ(find_nand_part("K9GAG08U0M")->page_size, 4096u);
  EXPECT_EQ(find_nand_part("K9GBG08U0A")->extended_id(), 0x547A94u);
  EXPECT_EQ(find_nand_part("nothing"), nullptr);
}

TEST(NandFlash, ProgramOnlyClearsBitsAndEraseRestores) {
  // Two chips, with block 5 factory bad. Programming ANDs into the page, so 0xF0 then 0x0F leaves
  // 0x00, 0x3C then 0xFF keeps 0x3C, and bytes not given stay 0xFF.
  NandFlash flash(*find_nand_part("K9F2G08U0B"), 2, {5});
  const std::uint8_t first[2] = {0xF0, 0x3C};
  const std::uint8_t second[2] = {0x0F, 0xFF};
  ASSERT_TRUE(flash.program_page(64, first, {}));
  ASSERT_TRUE(flash.program_page(64, second, {}));
  EXPECT_EQ(flash.raw_page(64)[0], 0x00);
  EXPECT_EQ(flash.raw_page(64)[1], 0x3C);
  EXPECT_EQ(flash.raw_page(64)[2], 0xFF);
  EXPECT_TRUE(flash.erase_block(1));
  EXPECT_TRUE(flash.is_erased(64));
  EXPECT_EQ(flash.used_blocks(), 1u) << "only the factory bad block holds memory";

  EXPECT_TRUE(flash.is_bad(5));
  EXPECT_FALSE(flash.erase_block(5));
  EXPECT_FALSE(flash.program_page(5 * 64, first, {}));
  // A bad block refuses both erase and program, and its pages read as 0x00.
  EXPECT_EQ(flash.raw_page(5 * 64 + 1)[0], 0x00);
  // Two chips of 2048 blocks make 4096; block 4096 and page total_pages lie past the end.
  EXPECT_EQ(flash.total_blocks(), 4096u);
  EXPECT_TRUE(flash.program_page(flash.total_pages() - 1, first, {})) << "the second chip follows the first";
  EXPECT_FALSE(flash.program_page(flash.total_pages(), first, {}));
  EXPECT_FALSE(flash.mark_bad(4096));
}

// A device in stage two with a NAND flash, configured with the part's geometry.
struct NandDevice {
  explicit NandDevice(const char* part_name = "K9F2G08U0B", Chip chip = Chip::qv6430,
                      std::set<std::uint32_t> bad = {}, std::optional<std::uint32_t> configured_page = {})
      : part(*find_nand_part(part_name)),
        flash(std::make_shared<NandFlash>(part, 1, std::move(bad))),
        device(std::make_shared<SocDevice>(chip, "nand")),
        registration("nand-device", device),
        host("nand-device") {
    device->attach_nand(flash);
    device->set_trace(trace);
    // The configured page can be smaller than the part's, as the 2 KiB setup of the 4 KiB part
    // below uses; the spare size always comes from the part.
    page = configured_page.value_or(part.page_size);
    spare = part.spare_size;
    // booted records whether boot and configuration went through; tests assert it before using the
    // host.
    booted = test::boot_and_configure(host, chip_traits(chip).stage_one_address,
                                      test::handoff_record(page, part.pages_per_block, spare));
  }

  // Modes 0 and 1 carry page plus spare bytes per page, modes 2 and 3 the page alone. The CRC unit
  // is a bare page only in mode 2, so mode 3 follows page-sized data with a page + spare CRC unit.
  std::size_t unit(unsigned mode) const { return mode <= 1 ? page + spare : page; }
  std::size_t crc_unit(unsigned mode) const { return mode == 2 ? page : page + spare; }

  // The tool's program request: piece + CRC unit, page count rounded up.
  std::optional<std::uint32_t> program(std::uint32_t first_page, const std::vector<std::uint8_t>& piece,
                                       unsigned mode, std::optional<std::uint32_t> wrong_crc = {}) {
    std::vector<std::uint8_t> data = piece;
    data.resize(piece.size() + crc_unit(mode), 0);
    test::put_le32(data.data() + piece.size(), wrong_crc.value_or(piece_crc32(piece.data(), piece.size())));
    // The page count covers the CRC unit too, rounded up. A 4-page piece in mode 2 on the 2 KiB
    // part is 4 × 2048 + 2048 bytes, 5 pages; in mode 3 the 2112-byte CRC unit makes 4 × 2048 +
    // 2112, which rounds up to 6.
    const std::uint32_t pages = static_cast<std::uint32_t>((data.size() + unit(mode) - 1) / unit(mode));
    // A refused request yields nullopt, which the tests keep apart from any status value.
    if (!host.write(data) || !host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, first_page) ||
        !host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, pages) || !host.nand(wire::NAND_OP_PROGRAM, 1, mode))
      return std::nullopt;
    return host.status();
  }

  // The read of `pages` pages in `mode`; the data, then the status word.
  std::optional<std::pair<std::vector<std::uint8_t>, std::uint32_t>> read(std::uint32_t first_page,
                                                                          std::uint32_t pages, unsigned mode,
                                                                          unsigned chip = 0) {
    if (!host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, first_page) || !host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, pages) ||
        !host.nand(wire::NAND_OP_READ, chip, mode))
      return std::nullopt;
    // Reads in modes 0 and 1 return page and spare bytes per page, mode 2 only the page.
    auto data = host.read(std::size_t{pages} * (mode == 2 ? page : page + spare));
    auto status = host.status();
    if (!data || !status) return std::nullopt;
    return std::pair{*data, *status};
  }

  std::optional<std::uint32_t> erase(std::uint32_t first_block, std::uint32_t count, unsigned chip = 0) {
    if (!host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, first_block) || !host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, count) ||
        !host.nand(wire::NAND_OP_ERASE, chip))
      return std::nullopt;
    return host.status();
  }

  NandPart part;
  std::shared_ptr<NandFlash> flash;
  std::shared_ptr<MemoryTrace> trace = std::make_shared<MemoryTrace>();
  std::shared_ptr<SocDevice> device;
  InProcessDevice registration;
  Host host;
  std::uint32_t page = 0, spare = 0;
  bool booted = false;
};

struct ModeCase {
  const char* part;
  unsigned mode;
  std::uint32_t first_page;
  std::size_t piece_pages_num;  // piece length in quarter pages of the data unit
};

class ProgramModeTest : public ::testing::TestWithParam<ModeCase> {};

// The flash holds the piece's pages (and, in modes 0 and 1, its spare bytes
// up to the ECC area); the status is the page after the last one programmed,
// repeated by the read-back, whose data equals what was sent.
TEST_P(ProgramModeTest, StoresThePieceAndReadsItBack) {
  const ModeCase& c = GetParam();
  NandDevice d(c.part);
  ASSERT_TRUE(d.booted);
  const std::size_t unit = d.unit(c.mode);
  // Pieces are given in quarter units: 64 × 4 + 16 quarters in mode 2 is 68 pages, and 5 quarters
  // is 2560 bytes, so 2 pages and a status of 258 at first page 256.
  const std::size_t piece_size = unit * c.piece_pages_num / 4;
  const auto piece = pattern(piece_size, static_cast<std::uint8_t>(c.mode + 7));
  const std::uint32_t pages = static_cast<std::uint32_t>((piece_size + unit - 1) / unit);
  ASSERT_EQ(d.program(c.first_page, piece, c.mode), c.first_page + pages);

  for (std::uint32_t i = 0; i < pages; ++i) {
    const auto raw = d.flash->raw_page(c.first_page + i);
    const std::size_t offset = i * unit;
    const std::size_t n = std::min(unit, piece_size - offset);
    // n is what the piece puts in this page; at most the page size of it is data, and the rest
    // lands in the spare area.
    const std::size_t data_n = std::min<std::size_t>(n, d.page);
    ASSERT_TRUE(std::equal(piece.begin() + offset, piece.begin() + offset + data_n, raw.begin())) << i;
    if (n < d.page) {
      EXPECT_EQ(raw[n], 0xFF) << "a partial page is filled with 0xFF";
    }
    if (c.mode <= 1 && n > d.page) {
      // Mode 1 keeps every spare byte sent and mode 0 only the first 24; the bytes after those are
      // left out of both checks.
      const std::size_t kept = c.mode == 1 ? n - d.page : std::min<std::size_t>(n - d.page, 24);
      EXPECT_TRUE(std::equal(piece.begin() + offset + d.page, piece.begin() + offset + d.page + kept,
                             raw.begin() + d.page))
          << i;
    }
    if (c.mode >= 2) {
      EXPECT_EQ(raw[d.page], 0xFF) << "the bad-block byte stays clear";
    }
  }
  // The page after the piece stays erased, so the CRC unit is checked but not stored.
  EXPECT_TRUE(d.flash->is_erased(c.first_page + pages));

  // Read modes stop at 2, so a mode 3 piece is read back in mode 2.
  const unsigned read_mode = c.mode >= 2 ? 2 : c.mode;
  const auto back = d.read(c.first_page, pages, read_mode);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->second, c.first_page + pages) << "the read-back repeats the program's word";
  const std::size_t read_unit = read_mode == 2 ? d.page : d.page + d.spare;
  for (std::size_t i = 0; i < piece_size; ++i) {
    const std::size_t in_unit = i % unit;
    const bool ecc_area = c.mode == 0 && in_unit >= d.page + 24;
    if (ecc_area) continue;
    // Piece byte i sits at the same offset within its unit, inside the read buffer's unit of
    // read_unit bytes.
    const std::size_t at = (i / unit) * read_unit + in_unit;
    ASSERT_EQ(back->first[at], piece[i]) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramModeTest,
    ::testing::Values(ModeCase{"K9F2G08U0B", 0, 0, 64 * 4}, ModeCase{"K9F2G08U0B", 1, 64, 64 * 4},
                      ModeCase{"K9F2G08U0B", 2, 128, 64 * 4 + 16}, ModeCase{"K9F2G08U0B", 3, 192, 64 * 4},
                      ModeCase{"K9F2G08U0B", 0, 0, 64 * 4 + 15},  // page 0 piece with 8 KiB more
                      ModeCase{"K9F2G08U0B", 2, 256, 5}, ModeCase{"K9GAG08U0M", 3, 128, 128 * 4},
                      ModeCase{"K9GBG08U0A", 0, 0, 8 * 4 + 2}, ModeCase{"K9GBG08U0A", 2, 128, 128 * 4}));

TEST(NandOps, CrcMismatchProgramsNothing) {
  NandDevice d;
  ASSERT_TRUE(d.booted);
  const auto piece = pattern(d.page * 4);
  EXPECT_EQ(d.program(0, piece, 2, 0x12345678), 0xFFFFFFFFu);
  EXPECT_TRUE(d.flash->is_erased(0));
  const auto back = d.read(0, 4, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->second, 0xFFFFFFFFu) << "the read-back repeats the program's word";
  EXPECT_EQ(d.read(0, 4, 2)->second, 4u) << "a read on its own answers the page after the last one read";
}

TEST(NandOps, InjectedFaultsOnProgramAndRead) {
  NandDevice d;
  ASSERT_TRUE(d.booted);
  FaultPlan plan;
  // The faults: the second program gets a CRC mismatch once, a program into block 3 fails, and
  // page 65 is corrupted on read only.
  ASSERT_EQ(add_fault(plan, "crc=2"), "");
  ASSERT_EQ(add_fault(plan, "program-fail=3"), "");
  ASSERT_EQ(add_fault(plan, "corrupt-read=65"), "");
  d.device->set_faults(plan);
  const auto piece = pattern(d.page * 2);
  EXPECT_EQ(d.program(64, piece, 2), 66u);
  EXPECT_EQ(d.program(128, piece, 2), 0xFFFFFFFFu) << "second program: injected mismatch";
  EXPECT_EQ(d.program(128, piece, 2), 130u) << "fires once";
  // The failed program reports 0 and leaves the page erased.
  EXPECT_EQ(d.program(3 * 64 + 10, piece, 2), 0u);
  EXPECT_TRUE(d.flash->is_erased(3 * 64 + 10));
  const auto back = d.read(64, 2, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first[0], piece[0]);
  EXPECT_NE(back->first[d.page], piece[d.page]) << "page 65 reads back corrupted";
  EXPECT_EQ(d.flash->raw_page(65)[0], piece[d.page]) << "the flash itself holds the data";
  const auto records = d.trace->records();
  EXPECT_NE(std::find_if(records.begin(), records.end(),
                         [](const RequestRecord& r) { return r.note == "injected CRC mismatch"; }),
            records.end());
}

TEST(NandOps, BadBlocksRefuseProgramsAndAreSkippedByErase) {
  NandDevice d("K9F2G08U0B", Chip::qv6430, {2});
  ASSERT_TRUE(d.booted);
  const auto piece = pattern(d.page);
  // Status 0 reports the refused program; a good single page answers first page + 1.
  EXPECT_EQ(d.program(2 * 64, piece, 2), 0u) << "factory bad block";
  ASSERT_EQ(d.program(4 * 64, piece, 2), 4u * 64 + 1);
  ASSERT_EQ(d.program(3 * 64, piece, 2), 3u * 64 + 1);

  // MARK_BAD takes the block from the data address alone, with no length.
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 4));
  ASSERT_TRUE(d.host.nand(wire::NAND_OP_MARK_BAD));
  EXPECT_EQ(d.host.status(), 0u);
  EXPECT_TRUE(d.flash->is_bad(4));
  EXPECT_EQ(d.program(4 * 64 + 5, piece, 2), 0u) << "marked bad";

  // Erasing blocks 0 to 7 reports 0 although blocks 2 and 4 are bad: they are skipped rather than
  // counted, and block 4 keeps its data.
  EXPECT_EQ(d.erase(0, 8), 0u);
  EXPECT_TRUE(d.flash->is_erased(3 * 64));
  EXPECT_TRUE(d.flash->is_bad(2));
  EXPECT_TRUE(d.flash->is_bad(4)) << "erase keeps bad-block marks";
  EXPECT_EQ(d.flash->raw_page(4 * 64)[0], piece[0]);

  FaultPlan plan;
  ASSERT_EQ(add_fault(plan, "erase-fail=6"), "");
  d.device->set_faults(plan);
  ASSERT_EQ(d.program(6 * 64, piece, 2), 6u * 64 + 1);
  // Blocks 5 to 7, with the injected failure on block 6, report 1. Blocks 2040 to 2059 run 12 past
  // the 2048 blocks, and each of those is counted.
  EXPECT_EQ(d.erase(5, 3), 1u) << "one block could not be erased";
  EXPECT_FALSE(d.flash->is_erased(6 * 64));
  EXPECT_EQ(d.erase(2040, 20), 12u) << "blocks past the chip count as not erased";
}

TEST(NandOps, ForceEraseClearsMarkedButNotFactoryBadBlocks) {
  NandDevice d("K9F2G08U0B", Chip::qv6430, {2});
  ASSERT_TRUE(d.booted);
  ASSERT_TRUE(d.flash->mark_bad(4));
  // A handoff record whose last argument is 1, applied by the configuration request, makes the
  // next erase clear block 4's mark while block 2 stays bad.
  ASSERT_TRUE(d.host.write(test::handoff_record(2048, 64, 64, 1)));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_CONFIGRATION, 1));
  ASSERT_EQ(d.host.status(), 0u);
  EXPECT_EQ(d.erase(0, 8), 0u);
  EXPECT_FALSE(d.flash->is_bad(4));
  EXPECT_TRUE(d.flash->is_bad(2));
}

TEST(NandOps, PageCountMustMatchTheData) {
  NandDevice d;
  ASSERT_TRUE(d.booted);
  std::vector<std::uint8_t> data = pattern(d.page * 2);
  data.resize(d.page * 3, 0);
  // Three pages are sent, two of data and the CRC page, but the length says 2, so the status is 0
  // and nothing is programmed.
  test::put_le32(data.data() + d.page * 2, piece_crc32(data.data(), d.page * 2));
  ASSERT_TRUE(d.host.write(data));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 0));
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_LENGTH, 2));
  ASSERT_TRUE(d.host.nand(wire::NAND_OP_PROGRAM, 1, 2));
  EXPECT_EQ(d.host.status(), 0u);
  EXPECT_TRUE(d.flash->is_erased(0));
}

TEST(NandOps, TwoKiBConfigurationOfALargerPageUsesTheFirstBytesOfEachPage) {
  // With 2048 configured on the 4 KiB part, each 2048-byte chunk goes into the start of a page and
  // byte 2048 stays 0xFF; a mode 2 read of 3 pages returns exactly the 6144 bytes sent.
  NandDevice d("K9GAG08U0M", Chip::qv6320, {}, 2048);
  ASSERT_TRUE(d.booted);
  const auto piece = pattern(2048 * 3, 4);
  ASSERT_EQ(d.program(128, piece, 3), 131u);
  const auto raw = d.flash->raw_page(129);
  EXPECT_TRUE(std::equal(piece.begin() + 2048, piece.begin() + 4096, raw.begin()));
  EXPECT_EQ(raw[2048], 0xFF);
  const auto back = d.read(128, 3, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, piece);
}

TEST(NandOps, ReadIdAnswersPerChipFamily) {
  NandDevice d("K9GBG08U0A", Chip::qv6540);
  ASSERT_TRUE(d.booted);
  ASSERT_TRUE(d.host.nand(wire::NAND_OP_READ_ID));
  // The 6540 answers eight ID bytes and has no chip 1.
  EXPECT_EQ(d.host.read(8), (std::vector<std::uint8_t>{0xEC, 0xD7, 0x94, 0x7A, 0x54, 0x43, 0, 0}));
  EXPECT_EQ(d.host.status(), 0u);
  EXPECT_FALSE(d.host.nand(wire::NAND_OP_READ_ID, 1)) << "no second chip";

  NandDevice old("K9F2G08U0B", Chip::qv6210);
  ASSERT_TRUE(old.booted);
  ASSERT_TRUE(old.host.nand(wire::NAND_OP_READ_ID));
  // The 6210 answers four ID bytes. Its FORMAT operation answers the next four instead of
  // formatting, and only FORMAT_CPU0 formats there.
  const auto head = old.host.read(4);
  ASSERT_TRUE(old.host.status());
  ASSERT_TRUE(old.host.nand(wire::NAND_OP_FORMAT));
  const auto tail = old.host.read(4);
  ASSERT_TRUE(head && tail);
  EXPECT_EQ((*head)[2] * 256 + (*head)[0], 0xDAEC) << "flash ID as b2*256 + b0";
  EXPECT_EQ((*tail)[0] << 16 | (*tail)[1] << 8 | (*tail)[2], 0x449510);
  EXPECT_EQ(old.device->format_count(), 0u);
  ASSERT_TRUE(old.host.status());
  ASSERT_TRUE(old.host.nand(wire::NAND_OP_FORMAT_CPU0));
  EXPECT_EQ(old.host.status(), 0u);
  EXPECT_EQ(old.device->format_count(), 1u);

  ASSERT_TRUE(d.host.nand(wire::NAND_OP_FORMAT));
  EXPECT_EQ(d.device->format_count(), 1u);
  EXPECT_FALSE(d.host.nand(wire::NAND_OP_FORMAT_CPU0)) << "operation 9 belongs to the 6210's program";
}

TEST(NandOps, ClockAndUnknownOperations) {
  NandDevice d;
  ASSERT_TRUE(d.booted);
  // SET_CLOCK takes its seconds from the data address request.
  ASSERT_TRUE(d.host.request(wire::QV6210_USB_IOCTL_SET_DATA_ADDRESS, 1'700'000'000));
  ASSERT_TRUE(d.host.nand(wire::NAND_OP_SET_CLOCK));
  EXPECT_EQ(d.host.status(), 0u);
  EXPECT_EQ(d.device->clock_seconds(), 1'700'000'000);
  for (unsigned op : {1u, 3u, 10u, 14u, 17u, 255u}) EXPECT_FALSE(d.host.nand(op)) << op;
  EXPECT_FALSE(d.host.nand(wire::NAND_OP_READ, 0, 3)) << "read modes are 0-2";
  EXPECT_FALSE(d.host.nand(wire::NAND_OP_SD_READ)) << "no card";
}

}  // namespace
}  // namespace qvsim
