// The Kavix card's stored table commands through the tunnel: page
// transfers in segments with spare fields, once-only page programming, the
// table write's regions and data phase, and the firmware finding a table by
// its build-argument record.

#include <gtest/gtest.h>

#include <cstring>

#include "sim/device_factory.h"
#include "sim/in_process.h"
#include "sim/kavix_card.h"
#include "tests/sim/kavix_host.h"

namespace qvsim {
namespace {

using test::command_sector;
using test::TunnelHost;

// The lookup is dereferenced unchecked, so the name must be in the parts table.
const NandPart& part() { return *find_nand_part("K9F2G08U0B"); }  // 64 pages of 2 KiB: 2 segments

// Keeps the low 16 bits, high byte first: 2560 (0x0A00) gives 0x0A then 0x00, and bits above 15
// are dropped by the casts.
void put16(std::vector<std::uint8_t>& s, std::size_t at, unsigned v) {
  s[at] = static_cast<std::uint8_t>(v >> 8);
  s[at + 1] = static_cast<std::uint8_t>(v);
}

// Segments 0 and 1 good, every page of the block in the pattern.
void put_geometry(std::vector<std::uint8_t>& s, std::size_t mask_at, std::size_t segments_at) {
  std::fill(s.begin() + mask_at, s.begin() + mask_at + 8, std::uint8_t{0xFF});
  // Of the eight segment bytes only the first two carry numbers; the other six are 0xFF.
  s[segments_at] = 0;
  s[segments_at + 1] = 1;
  std::fill(s.begin() + segments_at + 2, s.begin() + segments_at + 8, std::uint8_t{0xFF});
}

// Page-transfer command: block at bytes 2-3, ordinal at 4-5, unit count at 7, segments at 8, mask
// at 16, 64 pages per block at 81-82 and spare sectors at 86. The data that follows it is
// spare_sectors × 512 bytes, then units × 1024.
std::vector<std::uint8_t> transfer(unsigned block, unsigned ordinal, unsigned units, unsigned spare_sectors) {
  auto s = command_sector({0x09, 0});
  put16(s, 2, block);
  put16(s, 4, ordinal);
  s[7] = static_cast<std::uint8_t>(units);
  put_geometry(s, 16, 8);
  s[80] = 2;
  put16(s, 81, 64);
  s[86] = static_cast<std::uint8_t>(spare_sectors);
  return s;
}

// A build-argument record naming `build_block`, its check bytes computed
// as the firmware checks them.
std::vector<std::uint8_t> build_argument_record(unsigned build_block, bool spoil_checks = false) {
  // Each of eight columns k is built the same way: bytes 16+k and 24+k hold build_block's high and
  // low byte, 72+k holds 128, and the other rows stay 0. The weighted sum covers rows 16 to 72;
  // for build_block 1 it is 23293 + 79 × 1 + 233 × 128 = 53196 (0xCFCC), so byte 80+k is 0xCF and
  // 88+k is 0xCC xor the inverted signature byte k. spoil_checks flips bit 0 of all eight of those
  // bytes.
  std::vector<std::uint8_t> r(96, 0);
  std::memcpy(r.data(), "sBuildArg1sBuild", 16);
  const unsigned weights[] = {23, 79, 31, 97, 127, 61, 41, 233};
  for (unsigned k = 0; k < 8; ++k) {
    r[16 + k] = static_cast<std::uint8_t>(build_block >> 8);
    r[24 + k] = static_cast<std::uint8_t>(build_block);
    r[72 + k] = 128;
    unsigned v = 23293;
    for (unsigned f = 0; f < 8; ++f) v += weights[f] * r[16 + 8 * f + k];
    r[80 + k] = static_cast<std::uint8_t>(v >> 8);
    r[88 + k] = static_cast<std::uint8_t>((v ^ ~unsigned(r[k])) & 0xFF);
    if (spoil_checks) r[88 + k] ^= 0x01;
  }
  return r;
}

struct KavixTables : ::testing::Test {
  void make(KavixSpec spec = {}) {
    // Chip 0 always becomes *nand, so a test changes nand before calling make. Calling make again
    // replaces card, device, registration and host, as TableWriteProblems does.
    spec.chips[0] = *nand;
    card = std::make_shared<KavixCard>(std::move(spec));
    device = std::make_shared<SocDevice>(Chip::qv6430, "kavix-tables");
    registration.emplace("kavix-tables", device);
    host.emplace("kavix-tables");
    device->attach_card(card);
    device->start_in_stage_two(std::array<std::uint8_t, 92>{});
    ASSERT_TRUE(host->sd_init());
  }
  void load(const std::string& program, bool parameters = true) {
    // The download's answer is read and dropped; page transfers need the parameter sector that
    // follows it.
    ASSERT_EQ(host->write(download_block(test::file_bytes(test::kit_vendor_folder() / "KX883R0M" / program))), 0u);
    host->read();
    const KavixFlashView view{*nand, 0xEC, 1};
    if (parameters) {
      ASSERT_EQ(host->write(expected_parameter_sector(view)), 0u);
    }
  }
  // A table write of the build-argument page at ordinal 0 of `block`, the
  // BlockParams page at 1, and one filler page.
  std::vector<std::uint8_t> table_write(unsigned block) {
    auto s = command_sector({0x0E, 0});
    put16(s, 2, block);
    // The row of the block's first page is split at bit 9: block 40 is row 2560, sent as 5 and 0.
    const unsigned row = block * 64;
    put16(s, 4, row >> 9);
    put16(s, 6, row & 0x1FF);
    s[8] = 3;
    // Byte 1 of each region is its ordinal; TableWriteProblems edits it, and bytes 4 and 6 of the
    // first region.
    const std::uint8_t regions[3][7] = {{0, 0, 0, 1, 2, 0, 1}, {0, 1, 0, 1, 1, 0, 0}, {0, 2, 0, 1, 255, 1, 0}};
    for (unsigned i = 0; i < 3; ++i) std::copy_n(regions[i], 7, s.begin() + 9 + 7 * i);
    std::fill(s.begin() + 9 + 21, s.begin() + 233, std::uint8_t{0xFF});
    put_geometry(s, 233, 297);
    s[305] = 2;
    return s;
  }
  // Its data: two copies of the record (the second one half a unit), then
  // the BlockParams unit.
  static std::vector<std::uint8_t> table_data(unsigned build_block) {
    std::vector<std::uint8_t> data(1024 + 512, 0xFF);
    const auto record = build_argument_record(build_block);
    std::copy(record.begin(), record.end(), data.begin());
    std::copy_n(data.begin(), 512, data.begin() + 1024);
    std::vector<std::uint8_t> params(1024, 0);
    std::memcpy(params.data(), "BlockParams", 11);
    params[532] = 1;
    put16(params, 564, 0);
    data.insert(data.end(), params.begin(), params.end());
    return data;
  }
  void expect_problem(const std::string& part_of_problem) {
    // Exactly one problem must be recorded; resetting card keeps TearDown from failing the test on
    // it.
    const auto problems = card->protocol_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(part_of_problem), std::string::npos) << problems[0];
    card.reset();
  }
  void TearDown() override {
    if (card) {
      EXPECT_TRUE(card->protocol_problems().empty()) << card->protocol_problems().front();
    }
  }
  const NandPart* nand = &part();
  std::shared_ptr<KavixCard> card;
  std::shared_ptr<SocDevice> device;
  std::optional<InProcessDevice> registration;
  std::optional<TunnelHost> host;
};

TEST_F(KavixTables, PageTransferWritesSegmentsAndSpareFieldsAndReadsThemBack) {
  make();
  load("UniAccess.bin");
  std::vector<std::uint8_t> out(512, 0xFF);  // one spare sector: 4 bytes per unit
  // The spare sector opens with a four-byte field per unit whose first byte is 0xA0 + j; units 1
  // to 4 follow, each filled with its number.
  for (unsigned j = 0; j < 4; ++j) out[4 * j] = static_cast<std::uint8_t>(0xA0 + j);
  for (unsigned j = 0; j < 4; ++j) out.insert(out.end(), 1024, static_cast<std::uint8_t>(j + 1));
  ASSERT_EQ(host->write(transfer(9, 3, 4, 1)), 0u);
  ASSERT_EQ(host->write(out), 0u);
  // Ordinal 3 of block 9 is page 579. Two units fill it, so units 3 and 4 go to page 580, and the
  // first two fields land at spare offsets 2 and 6.
  const std::uint64_t page3 = 9 * 64 + 3;
  const auto raw = card->flash(0)->raw_page(page3);
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(raw[1024], 2);
  EXPECT_EQ(raw[2048], 0xFF) << "the bad block mark bytes stay";
  EXPECT_EQ(raw[2048 + 2], 0xA0);
  EXPECT_EQ(raw[2048 + 6], 0xA1);
  EXPECT_EQ(card->flash(0)->raw_page(page3 + 1)[1024], 4);

  ASSERT_EQ(host->write(transfer(9, 3, 4, 1)), 0u);
  // Nine sectors come back, the data first and then the four fields, although the write sent the
  // spare sector first.
  const auto in = host->read(9);
  ASSERT_TRUE(in);
  EXPECT_TRUE(std::equal(in->begin(), in->begin() + 4096, out.begin() + 512));
  EXPECT_EQ((*in)[4096], 0xA0);
  EXPECT_EQ((*in)[4096 + 12], 0xA3);
  EXPECT_EQ(card->state().commands.at("PAGE_DATA"), 1u);
}

TEST_F(KavixTables, BlocksOfTheSecondDieAreAddressedByTheirNumbers) {
  nand = find_nand_part("K9GBG08U0A");  // 2 x 2076 blocks of 128 pages; die 1 from number 4096
  make();
  load("UniAccess.bin");
  const std::vector<std::uint8_t> data(2048, 0x5A);
  // 4100 − 4096 = 4, so the data lands in linear block 2076 + 4; the same number taken as a linear
  // block stays erased.
  ASSERT_EQ(host->write(transfer(4100, 0, 2, 0)), 0u);
  ASSERT_EQ(host->write(data), 0u);
  EXPECT_EQ(card->flash(0)->raw_page(std::uint64_t{2076 + 4} * 128)[0], 0x5A) << "the fifth block of die 1";
  EXPECT_EQ(card->flash(0)->raw_page(std::uint64_t{4100 % 4152} * 128)[0], 0xFF);
  ASSERT_EQ(host->write(transfer(4100, 0, 2, 0)), 0u);
  const auto in = host->read(4);
  ASSERT_TRUE(in);
  EXPECT_EQ((*in)[0], 0x5A);
  EXPECT_EQ((*in)[2047], 0x5A);
  // Numbers 2076 to 4095 fall between the dies, so the command is refused.
  EXPECT_EQ(host->write(transfer(2076, 0, 2, 0)), 1u) << "the gap between the dies";
  expect_problem("page transfer on block 2076, which names no block of the chip");
}

TEST_F(KavixTables, ProgrammingAPageTwiceWithoutAnEraseIsAProblem) {
  make();
  load("UniAccess.bin");
  const std::vector<std::uint8_t> data(2048, 0x00);
  ASSERT_EQ(host->write(transfer(9, 0, 2, 0)), 0u);
  ASSERT_EQ(host->write(data), 0u);
  // The second programming still returns 0; it is caught as a card problem, even with identical
  // bytes.
  ASSERT_EQ(host->write(transfer(9, 0, 2, 0)), 0u);
  ASSERT_EQ(host->write(data), 0u);
  expect_problem("page 0 of block 9 programmed twice without an erase");
}

TEST_F(KavixTables, PageTransferNeedsAParameterSectorSinceTheDownload) {
  make();
  load("UniAccess.bin", false);
  EXPECT_EQ(host->write(transfer(9, 0, 2, 0)), 1u);
  expect_problem("page transfer without a parameter sector");
}

TEST_F(KavixTables, AWrittenTableIsFoundByItsBuildArgumentRecord) {
  make();
  load("BadBlk.bin");
  auto query = command_sector({0x0C, 0});
  // Byte 1 of the answer says whether a table was found; after the write, bytes 2-3 hold its block
  // and byte 8 the flag.
  ASSERT_EQ(host->write(query), 0u);
  auto answer = host->read();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[1], 0) << "no table yet";

  ASSERT_EQ(host->write(table_write(40)), 0u);
  ASSERT_EQ(host->write(table_data(1)), 0u);
  // Only two pages' data were sent, yet the filler page is programmed.
  EXPECT_EQ(card->flash(0)->raw_page(40 * 64 + 2)[0], 0x00) << "the filler page";
  ASSERT_EQ(host->write(query), 0u);
  answer = host->read();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[1], 1);
  EXPECT_EQ((*answer)[2] << 8 | (*answer)[3], 40);
  EXPECT_EQ((*answer)[8], 1) << "the table flag";
  (*answer)[0] = 0x0D;
  ASSERT_EQ(host->write(*answer), 0u);
  const auto params = host->read(2);
  ASSERT_TRUE(params);
  EXPECT_EQ(std::string(params->begin(), params->begin() + 11), "BlockParams");
  const auto chip = card->state().chips.at(0);
  ASSERT_TRUE(chip.table);
  EXPECT_EQ(chip.table->block, 40u);
  EXPECT_EQ(chip.table->build_block, 1u);
  EXPECT_NE(card->state_json().find(R"("table":{"block":40,"page":0,"build_block":1,"block_params":{"page":1)"),
            std::string::npos)
      << card->state_json();
}

TEST_F(KavixTables, ARecordWithWrongCheckBytesIsNoTable) {
  make();
  std::vector<std::uint8_t> page(2048, 0xFF);
  const auto record = build_argument_record(1, true);
  std::copy(record.begin(), record.end(), page.begin());
  // The spoiled record goes straight into block 40's first page before the firmware loads, so only
  // its check bytes keep it from being found.
  ASSERT_TRUE(card->flash(0)->program_page(40 * 64, page, {}));
  load("BadBlk.bin");
  ASSERT_EQ(host->write(command_sector({0x0C, 0})), 0u);
  const auto answer = host->read();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[1], 0);
}

TEST_F(KavixTables, AFailingBlockTakesTheTableButReadsBackZeros) {
  KavixSpec spec;
  spec.program_failures[0] = {40};
  make(std::move(spec));
  load("BadBlk.bin");
  ASSERT_EQ(host->write(table_write(40)), 0u);
  ASSERT_EQ(host->write(table_data(1)), 0u);
  // Both phases still return 0; the BlockParams page then reads zeros and no table is recorded.
  EXPECT_EQ(card->flash(0)->raw_page(40 * 64 + 1)[0], 0x00);
  EXPECT_FALSE(card->state().chips.at(0).table);
  EXPECT_FALSE(card->flash(0)->is_bad(40)) << "the spare area is left alone";
}

TEST_F(KavixTables, TableWriteProblems) {
  // The cases: the third region's ordinal becomes 3; the first region's byte 6 is cleared and its
  // byte 4 set to 1; the row's low part becomes 0x40, making row 5 × 512 + 64 = 2624, which is
  // page 0 of block 41.
  const struct {
    const char* what;
    void (*change)(std::vector<std::uint8_t>&);
    const char* problem;
  } cases[] = {
      {"a hole before the filler", [](std::vector<std::uint8_t>& s) { s[9 + 14 + 1] = 3; }, "at ordinal 3 where 2 is next"},
      {"no build-argument page", [](std::vector<std::uint8_t>& s) { s[9 + 6] = 0; s[9 + 4] = 1; }, "0 build-argument pages"},
      {"a row of another block", [](std::vector<std::uint8_t>& s) { s[7] = 0x40; }, "not a page of block 40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make();
    load("BadBlk.bin");
    auto command = table_write(40);
    c.change(command);
    EXPECT_EQ(host->write(command), 1u);
    expect_problem(c.problem);
  }
}

TEST_F(KavixTables, ACommandInsteadOfTheTableDataIsAProblem) {
  make();
  load("BadBlk.bin");
  ASSERT_EQ(host->write(table_write(40)), 0u);
  // Its result is not checked; the problem arises because a command came where the data phase was
  // due.
  host->write(command_sector({0x0C, 0}));
  expect_problem("data sectors of the table write were not sent");
}

}  // namespace
}  // namespace qvsim
