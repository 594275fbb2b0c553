/*
 * Tests program_file, write_info_page and write_uid_page against a SimulatedDevice with 2048-byte
 * pages, 64 spare bytes and 64 pages per block. The program helper loads the mode, start page and
 * file index into the device context, then runs program_file. It keeps the return value, which is
 * 1 when the file was attempted and -1 when it was refused, and the one-byte success flag. Tests
 * then check the flash through raw_page, the recorded program and erase requests, the bad block
 * list, the context's start and end pages, and the progress and message boxes caught by
 * CapturingSinks.
 */
#include "tool/jobs/engine/nand_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/tool/jobs/engine/engine_fixture.h"
#include "tool/jobs/engine/transfer_mode.h"
#include "tool/jobs/engine/uid.h"
#include "wire/requests.h"

namespace tarnbeck {
namespace {

using engine_test::CapturingSinks;
using engine_test::DeviceOptions;
using engine_test::image_bytes;
using engine_test::SimulatedDevice;
using engine_test::write_image;

// kProgram and kErase are the NAND operation codes by which the device's request records and fault
// rules select program and erase requests.
constexpr unsigned kProgram = 6;
constexpr unsigned kErase = 4;
constexpr std::uint32_t kPage = 2048;
constexpr std::uint32_t kSpare = 64;
constexpr std::uint32_t kPpb = 64;

// Zones of files 0-6: file `index` starts at `start` and ends at `end`; the
// other zones follow at the end.
ZoneTable zone(int index, std::uint32_t start, std::uint32_t end) {
  ZoneTable zones;
  // Zones up to index start at 0 and later ones at end. For example, zone(2, 64, 256) gives starts
  // {0, 0, 64, 256, ...} with end_page 256.
  for (int i = 0; i < kZoneCount; ++i) zones.start_pages[static_cast<std::size_t>(i)] = i <= index ? 0 : end;
  zones.start_pages[static_cast<std::size_t>(index)] = static_cast<std::int32_t>(start);
  zones.end_page = static_cast<std::int32_t>(end);
  return zones;
}

struct Programmed {
  int result = 0;
  // The 0xEE prefill separates a flag that program_file never wrote from a written 0 or 1.
  std::uint8_t flag = 0xEE;
};

Programmed program(SimulatedDevice& device, const std::vector<std::uint8_t>& image, std::uint32_t mode,
                   std::uint32_t start, const ZoneTable& zones, int file_index = 0) {
  device.context.nand_option = mode;
  device.context.start = start;
  device.context.file_index = file_index;
  Programmed done;
  // The flag travels as a one-byte span over done.flag, so program_file writes into the returned
  // struct directly.
  done.result = program_file(device.context, {&done.flag, 1}, write_image(image), zones);
  return done;
}

// Checks that the pages from `first_page` hold `image` (zero-padded to whole
// units) as a file of transfer mode `mode` lays it out: page data, and in
// modes 0 and 1 the spare bytes too (mode 0 leaves the device its ECC bytes
// from spare offset 24 on).
void expect_image_at(qvsim::NandFlash& nand, std::uint32_t first_page, const std::vector<std::uint8_t>& image,
                     std::uint32_t mode) {
  const std::uint32_t unit = data_unit(mode, kPage, kSpare);
  // The image is split into whole data units, and the last one is padded with zeros up to the unit
  // size.
  const std::size_t pages = (image.size() + unit - 1) / unit;
  std::vector<std::uint8_t> padded = image;
  padded.resize(pages * unit, 0);
  // Mode 0 checks 24 spare bytes, mode 1 checks all 64, and higher modes check none.
  const std::size_t spare_checked = mode == 0 ? 24 : mode == 1 ? kSpare : 0;
  for (std::size_t k = 0; k < pages; ++k) {
    const std::vector<std::uint8_t> raw = nand.raw_page(first_page + k);
    const std::uint8_t* expected = padded.data() + k * unit;
    ASSERT_TRUE(std::equal(expected, expected + kPage, raw.begin())) << "page data of page " << first_page + k;
    ASSERT_TRUE(std::equal(expected + kPage, expected + kPage + spare_checked, raw.begin() + kPage))
        << "spare bytes of page " << first_page + k;
  }
}

std::uint32_t pages_for(std::size_t bytes, std::uint32_t mode) {
  const std::uint32_t padded_to = crc_unit(mode, kPage, kSpare);
  // The byte count is first rounded up to whole CRC units, then counted in data units, matching
  // the padding the engine sends for a short last piece.
  const std::size_t padded = (bytes + padded_to - 1) / padded_to * padded_to;
  return units_for(padded, data_unit(mode, kPage, kSpare));
}

class NandModes : public testing::TestWithParam<std::uint32_t> {};

TEST_P(NandModes, FlashHoldsTheImageAfterwards) {
  const std::uint32_t mode = GetParam();
  CapturingSinks sinks;
  SimulatedDevice device;
  device.context.notify_window = &sinks;
  // One piece is a block's worth of data units, so an image of 2.5 pieces plus 3 bytes needs two
  // full blocks and a short third piece.
  const std::uint32_t piece = kPpb * data_unit(mode, kPage, kSpare);
  const auto image = image_bytes(2 * piece + piece / 2 + 3, mode + 10);

  const Programmed done = program(device, image, mode, kPpb, zone(0, kPpb, 12 * kPpb));

  EXPECT_EQ(done.result, 1);
  EXPECT_EQ(done.flag, 1);
  EXPECT_TRUE(sinks.boxes.empty());
  // Start page 64, plus two full blocks, plus the pages of the short tail; start must also move to
  // this page after the file.
  const std::uint32_t end = kPpb + 2 * kPpb + pages_for(piece / 2 + 3, mode);
  EXPECT_EQ(device.context.end_page, end);
  EXPECT_EQ(device.context.start, end);
  expect_image_at(device.nand(), kPpb, image, mode);
  EXPECT_TRUE(device.nand().is_erased(end));
  EXPECT_EQ(sinks.percents, (std::vector<std::int32_t>{0, 50, 100}));
  // One program request is expected per piece, each at a block boundary: pages 64, 128 and 192.
  EXPECT_EQ(device.addresses_of(kProgram), (std::vector<std::uint32_t>{kPpb, 2 * kPpb, 3 * kPpb}));
}

INSTANTIATE_TEST_SUITE_P(Modes0To3, NandModes, testing::Values(0u, 1u, 2u, 3u));

TEST(NandEngine, PieceAtPageZeroCarriesTheNext8192BytesOfTheFile) {
  CapturingSinks sinks;
  const std::uint32_t piece = kPpb * kPage;
  const ZoneTable zones = zone(0, 0, 12 * kPpb);
  {
    // Exactly one block piece: u + 8,192 data bytes (the file's, then zeros)
    // and one page with the CRC.
    SimulatedDevice device;
    const auto image = image_bytes(piece);
    const Programmed done = program(device, image, 2, 0, zones);
    EXPECT_EQ(done.flag, 1);
    // One request of 69 pages: 64 data pages, 4 more for the extra 8192 bytes at 2048 bytes a
    // page, and 1 CRC page.
    EXPECT_EQ(device.lengths_of(kProgram), (std::vector<std::uint32_t>{kPpb + 4 + 1}));
    EXPECT_EQ(device.context.end_page, kPpb + 4);
    std::vector<std::uint8_t> sent = image;
    // The 8192 extra bytes are zeros when the file is only one piece long.
    sent.resize(piece + 8192, 0);
    expect_image_at(device.nand(), 0, sent, 2);
  }
  {
    // Longer files go on right after those 8,192 bytes: nothing is skipped.
    SimulatedDevice device;
    const auto image = image_bytes(piece + 8192 + 100, 3);
    const Programmed done = program(device, image, 2, 0, zones);
    EXPECT_EQ(done.flag, 1);
    // The second piece starts at page 68, right after the extended first piece, and its 100 bytes
    // take one page, so end_page is 69.
    EXPECT_EQ(device.addresses_of(kProgram), (std::vector<std::uint32_t>{0, kPpb + 4}));
    EXPECT_EQ(device.context.end_page, kPpb + 5);
    expect_image_at(device.nand(), 0, image, 2);
  }
}

TEST(NandEngine, A6430KeepsItsFirstPieceAtPageZeroOrFailsTheFile) {
  struct Case {
    qvsim::Chip chip;
    std::vector<std::uint32_t> program_pages;
    std::size_t erases;
    std::uint8_t flag;
    std::uint32_t end_page;
  };
  // Page 5 always reads back wrong. The mismatch marks block 1 (where the
  // 68-page piece ended) and moves on; a 6430 erases the zone again and comes
  // back to page 0, where block 1, now bad, stops the piece every time: after
  // the retry bound the file fails instead of booting from elsewhere.
  std::vector<std::uint32_t> at_page_zero(1 + kPageZeroRetries, 0);
  const Case cases[] = {
      {qvsim::Chip::qv6320, {0, 2 * kPpb}, 1, 1, 2 * kPpb + kPpb + 4},
      {qvsim::Chip::qv6430, at_page_zero, 2, 0, kPpb},
  };
  for (const Case& c : cases) {
    CapturingSinks sinks;
    DeviceOptions options;
    options.chip = c.chip;
    options.faults.corrupt_read_pages = {5};
    SimulatedDevice device(options);
    const auto image = image_bytes(kPpb * kPage);
    const Programmed done = program(device, image, 2, 0, zone(0, 0, 12 * kPpb));
    SCOPED_TRACE(device.context.cpu_type);
    EXPECT_EQ(done.flag, c.flag);
    EXPECT_EQ(device.addresses_of(kProgram), c.program_pages);
    EXPECT_EQ(device.addresses_of(kErase).size(), c.erases);
    // With both chips, only block 1 ends up marked bad.
    EXPECT_EQ(device.nand().bad_blocks(), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(device.context.end_page, c.end_page);
  }
}

TEST(NandEngine, BadBlocksInsideTheZoneAreSkippedAndAFailingOneMarked) {
  CapturingSinks sinks;
  DeviceOptions options;
  options.factory_bad_blocks = {2};
  // Page 202 lies in block 3, so its read-back mismatch is charged to that block.
  options.faults.corrupt_read_pages = {3 * kPpb + 10};  // block 3 verifies wrong
  options.faults.program_fail_blocks = {4};             // block 4 cannot be programmed
  SimulatedDevice device(options);
  const std::uint32_t piece = kPpb * kPage;
  const auto image = image_bytes(4 * piece);

  const Programmed done = program(device, image, 2, kPpb, zone(0, kPpb, 12 * kPpb));

  EXPECT_EQ(done.flag, 1);
  EXPECT_TRUE(sinks.boxes.empty());
  EXPECT_EQ(device.addresses_of(kProgram),
            (std::vector<std::uint32_t>{1 * kPpb, 2 * kPpb, 3 * kPpb, 4 * kPpb, 5 * kPpb, 6 * kPpb, 7 * kPpb}));
  // Block 4, which cannot be programmed, is not expected on the bad list; only factory block 2 and
  // the failed-verify block 3 are.
  EXPECT_EQ(device.nand().bad_blocks(), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(device.context.end_page, 8 * kPpb);
  // Piece i of the image is expected in block blocks_used[i].
  const std::uint32_t blocks_used[] = {1, 5, 6, 7};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::vector<std::uint8_t> part(image.begin() + static_cast<std::ptrdiff_t>(i * piece),
                                         image.begin() + static_cast<std::ptrdiff_t>((i + 1) * piece));
    expect_image_at(device.nand(), blocks_used[i] * kPpb, part, 2);
  }
}

TEST(NandEngine, ZoneThatRunsOutFailsTheFile) {
  struct Case {
    const char* name;
    std::set<std::uint32_t> factory_bad;
    std::set<std::uint32_t> program_fail;
    std::uint8_t flag;
  };
  // File index 2, zone = blocks 1-3, three block pieces.
  const Case cases[] = {
      {"fits exactly", {}, {}, 1},
      {"factory bad block", {2}, {}, 0},
      {"status 0 on the last block", {}, {3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingSinks sinks;
    DeviceOptions options;
    options.factory_bad_blocks = c.factory_bad;
    options.faults.program_fail_blocks = c.program_fail;
    SimulatedDevice device(options);
    // Zone 2 runs from page 64 to 256, so three pieces fill it exactly and losing any block leaves
    // no room; in every case result stays 1 and end_page reaches 256.
    const Programmed done = program(device, image_bytes(3 * kPpb * kPage), 2, kPpb, zone(2, kPpb, 4 * kPpb), 2);
    EXPECT_EQ(done.result, 1);
    EXPECT_EQ(done.flag, c.flag);
    EXPECT_EQ(device.context.end_page, 4 * kPpb);
    if (c.flag == 1) {
      EXPECT_TRUE(sinks.boxes.empty());
    } else {
      // The message counts files from 1, so file index 2 is reported as "File3".
      EXPECT_EQ(sinks.boxes, (std::vector<std::string>{"File3 zone have too many bad blocks,Nand is not usable!"}));
    }
  }
}

TEST(NandEngine, CrcErrorIsRetriedAtTheSamePageABoundedNumberOfTimes) {
  struct Case {
    std::set<unsigned> failing_programs;
    std::vector<std::uint32_t> program_pages;
  };
  std::vector<std::uint32_t> eight_then_next(kCrcErrorRetries, kPpb);
  eight_then_next.push_back(2 * kPpb);
  std::set<unsigned> first_eight;
  // Program requests are counted from 1, so this set makes the first kCrcErrorRetries programs
  // report a CRC mismatch.
  for (unsigned n = 1; n <= kCrcErrorRetries; ++n) first_eight.insert(n);
  const Case cases[] = {
      {{1}, {kPpb, kPpb}},
      {first_eight, eight_then_next},
  };
  for (const Case& c : cases) {
    CapturingSinks sinks;
    DeviceOptions options;
    options.faults.crc_mismatch_on_programs = c.failing_programs;
    SimulatedDevice device(options);
    const auto image = image_bytes(kPpb * kPage);
    const Programmed done = program(device, image, 2, kPpb, zone(0, kPpb, 12 * kPpb));
    EXPECT_EQ(done.flag, 1);
    EXPECT_EQ(device.addresses_of(kProgram), c.program_pages);
    // One "CRC error!" box is expected per failed program, and CRC errors never mark a block bad.
    EXPECT_EQ(sinks.boxes, std::vector<std::string>(c.failing_programs.size(), "CRC error!"));
    EXPECT_TRUE(device.nand().bad_blocks().empty());
    expect_image_at(device.nand(), c.program_pages.back(), image, 2);
  }
}

TEST(NandEngine, VerifyFailureMarksTheBlockReachedAndContinuesAtTheNextBlock) {
  CapturingSinks sinks;
  DeviceOptions options;
  // Page 130 lies in block 2 (pages 128 to 191), which the piece starting at page 67 runs into.
  options.faults.corrupt_read_pages = {130};
  SimulatedDevice device(options);
  const auto image = image_bytes(kPpb * kPage);
  // A piece from page 67 ends with status 131.
  const Programmed done = program(device, image, 2, 67, zone(0, 67, 12 * kPpb));
  EXPECT_EQ(done.flag, 1);
  EXPECT_EQ(device.nand().bad_blocks(), (std::vector<std::uint32_t>{2}));
  // After block 2 is marked, the piece is sent again from the start of block 3, page 192, and ends
  // at 256.
  EXPECT_EQ(device.addresses_of(kProgram), (std::vector<std::uint32_t>{67, 192}));
  EXPECT_EQ(device.context.end_page, 256u);
  expect_image_at(device.nand(), 192, image, 2);
}

TEST(NandEngine, EmptyFileWritesNothing) {
  CapturingSinks sinks;
  SimulatedDevice device;
  device.context.notify_window = &sinks;
  // An empty file programs nothing, leaves end_page on its start page 320, and reports only 100
  // percent.
  const Programmed done = program(device, {}, 3, 5 * kPpb, zone(0, 5 * kPpb, 12 * kPpb));
  EXPECT_EQ(done.result, 1);
  EXPECT_EQ(done.flag, 1);
  EXPECT_EQ(device.context.end_page, 5 * kPpb);
  EXPECT_TRUE(device.addresses_of(kProgram).empty());
  EXPECT_EQ(sinks.percents, (std::vector<std::int32_t>{100}));
}

TEST(NandEngine, RefusesWhatItCannotProgram) {
  CapturingSinks sinks;
  {
    SimulatedDevice device;
    device.context.file_index = 0;
    std::uint8_t flag = 0xEE;
    // A file that cannot be opened returns -1 and still sets the flag to 0.
    EXPECT_EQ(program_file(device.context, {&flag, 1}, "/nonexistent/nand.bin", zone(0, 0, kPpb)), -1);
    EXPECT_EQ(flag, 0);
  }
  {
    // The zone's first block is above what an erase takes.
    SimulatedDevice device;
    // A start of 10,000,001 blocks is out of range for an erase, so the file is refused with -1
    // before any request goes out.
    const std::uint32_t start = 10'000'001 * kPpb;
    const Programmed done = program(device, image_bytes(100), 2, start, zone(0, start, start + kPpb));
    EXPECT_EQ(done.result, -1);
    EXPECT_TRUE(device.records().empty());
  }
  {
    // 256 pages of 8192 + 436 bytes do not fit the 2 MiB buffers.
    DeviceOptions options;
    options.page_size = 8192;
    options.spare_size = 436;
    options.pages_per_block = 256;
    options.blocks = 4;
    SimulatedDevice device(options);
    // One block here is 256 × (8192 + 436) = 2,208,768 bytes, which is more than the
    // 2,097,152-byte buffer, so the file fails with a message but the call returns 1.
    const Programmed done = program(device, image_bytes(1000), 0, 256, zone(0, 256, 1024));
    EXPECT_EQ(done.result, 1);
    EXPECT_EQ(done.flag, 0);
    ASSERT_EQ(sinks.boxes.size(), 1u);
    EXPECT_NE(sinks.boxes[0].find("2 MiB"), std::string::npos);
    EXPECT_TRUE(device.records().empty());
  }
}

// Only an erase refused for its numbers means "cannot open"; a zone erase
// that the link fails is a failed file like any failed transfer.
TEST(NandEngine, ALinkFailureDuringTheZoneEraseFailsTheFile) {
  CapturingSinks sinks;
  DeviceOptions options;
  // The rule fails the first erase request of the NAND ops ioctl.
  options.faults.failing_requests.push_back({wire::QV6210_USB_IOCTL_NAND_OPS, kErase, 1});
  SimulatedDevice device(options);
  const Programmed done = program(device, image_bytes(kPpb * kPage), 2, kPpb, zone(0, kPpb, 8 * kPpb));
  EXPECT_EQ(done.result, 1);
  EXPECT_EQ(done.flag, 0);
  EXPECT_TRUE(device.addresses_of(kProgram).empty()) << "nothing is programmed into an unerased zone";
}

TEST(NandEngine, LostLinkEndsTheFileAtOnce) {
  CapturingSinks sinks;
  DeviceOptions options;
  options.faults.disconnect_after_requests = 12;
  SimulatedDevice device(options);
  // With the link gone after 12 requests, at most two of the six pieces get a program request, and
  // no message box is shown.
  const Programmed done = program(device, image_bytes(6 * kPpb * kPage), 2, kPpb, zone(0, kPpb, 16 * kPpb));
  EXPECT_EQ(done.result, 1);
  EXPECT_EQ(done.flag, 0);
  EXPECT_TRUE(sinks.boxes.empty());
  EXPECT_LE(device.addresses_of(kProgram).size(), 2u);
}

// A file that fails leaves the context's start and end page on the page its
// attempts got to, as a finished file leaves them on the page after it.
TEST(NandEngine, AFailedFileEndsWhereItsAttemptsStopped) {
  struct Case {
    const char* name;
    std::set<std::uint32_t> factory_bad;
    std::vector<qvsim::RequestFault> failing;
    std::uint32_t stopped_at;
  };
  // File index 2, zone = blocks 1-3, three block pieces.
  const Case cases[] = {
      {"zone used up", {2}, {}, 4 * kPpb},
      {"link fails at the second piece", {}, {{wire::QV6210_USB_IOCTL_NAND_OPS, kProgram, 2}}, 2 * kPpb},
      {"link fails at the zone erase", {}, {{wire::QV6210_USB_IOCTL_NAND_OPS, kErase, 1}}, kPpb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingSinks sinks;
    DeviceOptions options;
    options.factory_bad_blocks = c.factory_bad;
    options.faults.failing_requests = c.failing;
    SimulatedDevice device(options);
    const Programmed done = program(device, image_bytes(3 * kPpb * kPage), 2, kPpb, zone(2, kPpb, 4 * kPpb), 2);
    EXPECT_EQ(done.result, 1);
    EXPECT_EQ(done.flag, 0);
    // Zone used up stops at 256, a failed second program stops at its page 128, and a failed erase
    // stops at the zone start 64.
    EXPECT_EQ(device.context.start, c.stopped_at);
    EXPECT_EQ(device.context.end_page, c.stopped_at);
  }
}

TEST(NandEngine, ServicePagesAreWrittenAndVerified) {
  CapturingSinks sinks;
  SimulatedDevice device;
  DeviceContext& ctx = device.context;
  ctx.nand_option = 3;
  ctx.length = 2048;
  ctx.start = 10 * kPpb;
  std::uint8_t ok = 0;
  // write_info_page leaves length and start as they were, so the caller's context is unchanged.
  EXPECT_EQ(write_info_page(ctx, ok), 1);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(ctx.length, 2048u);
  EXPECT_EQ(ctx.start, 10 * kPpb);

  std::string text;
  // make_uid fills ctx.uid from the system clock, and write_uid_page then writes those bytes.
  make_uid(ctx.uid, text, platform::system_clock());
  ctx.start = 11 * kPpb;
  ok = 0;
  EXPECT_EQ(write_uid_page(ctx, ok), 1);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(ctx.length, 2048u);

  const std::vector<std::uint8_t> info = device.nand().raw_page(10 * kPpb);
  // Three little-endian 32-bit words (2048, 64, 64) open the info page; the rest of its 2048 bytes
  // stays 0xFF.
  const std::uint8_t expected_info[12] = {0x00, 0x08, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(expected_info), std::end(expected_info), info.begin()));
  EXPECT_TRUE(std::all_of(info.begin() + 12, info.begin() + kPage, [](std::uint8_t b) { return b == 0xFF; }));

  const std::vector<std::uint8_t> uid_page = device.nand().raw_page(11 * kPpb);
  EXPECT_TRUE(std::equal(ctx.uid.begin(), ctx.uid.end(), uid_page.begin()));
  // The UID fills the first 16 bytes, and everything after it in the page stays 0xFF.
  EXPECT_TRUE(std::all_of(uid_page.begin() + 16, uid_page.begin() + kPage, [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(sinks.boxes.empty());
}

}  // namespace
}  // namespace tarnbeck
