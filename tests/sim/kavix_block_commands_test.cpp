// The Kavix card's block commands through the tunnel: the bad block scan
// with its four-sector answer, and the block erase with its result layout.

#include <gtest/gtest.h>

#include "sim/device_factory.h"
#include "sim/in_process.h"
#include "sim/kavix_block_numbers.h"
#include "sim/kavix_card.h"
#include "tests/sim/kavix_host.h"

namespace qvsim {
namespace {

using test::command_sector;
using test::TunnelHost;

// Both chips use this part, and load() describes it in the parameter sector.
const NandPart& part() { return *find_nand_part("K9F2G08U0B"); }  // 2048 blocks

// Index 0 or 1 of bad_blocks is the chip the set belongs to. The sets list factory bad blocks.
KavixSpec spec_with_bad(std::set<std::uint32_t> chip0, std::set<std::uint32_t> chip1) {
  KavixSpec spec;
  spec.chips[0] = part();
  spec.chips[1] = part();
  spec.bad_blocks[0] = std::move(chip0);
  spec.bad_blocks[1] = std::move(chip1);
  return spec;
}

// Stores big-endian, most significant byte first, unlike put_le32 in host.h. The command and
// answer fields are read the same way by get16.
void put16(std::vector<std::uint8_t>& s, std::size_t at, unsigned v) {
  s[at] = static_cast<std::uint8_t>(v >> 8);
  s[at + 1] = static_cast<std::uint8_t>(v);
}
// Uses at(), so a field past the end of a short answer throws instead of reading beyond it.
unsigned get16(const std::vector<std::uint8_t>& s, std::size_t at) { return s.at(at) << 8 | s.at(at + 1); }

struct KavixBlocks : ::testing::Test {
  // The registration must exist before the host opens "kavix-blocks". The device starts in stage
  // two with a zeroed 92-byte record, and sd_init must succeed before any test sends a sector.
  void make(KavixSpec spec) {
    card = std::make_shared<KavixCard>(std::move(spec));
    device = std::make_shared<SocDevice>(Chip::qv6430, "kavix-blocks");
    registration.emplace("kavix-blocks", device);
    host.emplace("kavix-blocks");
    device->attach_card(card);
    device->start_in_stage_two(std::array<std::uint8_t, 92>{});  // configured before: only the card matters
    ASSERT_TRUE(host->sd_init());
  }
  // Loads a vendor program and sends the parameter sector after it.
  void load(const std::string& program) {
    // A write returns 0 when the card takes the sector; the refusal cases expect 1. The answer to
    // the download is read and dropped before the parameter sector is sent.
    ASSERT_EQ(host->write(download_block(test::file_bytes(test::kit_vendor_folder() / "KX883R0M" / program))), 0u);
    host->read();
    const KavixFlashView view{part(), 0xEC, 2};
    ASSERT_EQ(host->write(expected_parameter_sector(view)), 0u);
  }
  // Opcode 0x0B is at byte 0 and the position mask at byte 1. Four 16-bit starts follow at bytes
  // 2..9 and four counts at bytes 10..17, one per position. For example, start[1] goes to bytes
  // 4..5 and count[1] to bytes 12..13.
  std::vector<std::uint8_t> scan_command(unsigned mask, std::array<unsigned, 4> start, std::array<unsigned, 4> count) {
    auto s = command_sector({0x0B, static_cast<std::uint8_t>(mask)});
    for (unsigned i = 0; i < 4; ++i) {
      put16(s, 2 + 2 * i, start[i]);
      put16(s, 10 + 2 * i, count[i]);
    }
    return s;
  }
  // The bad blocks the answer of chip `i` lists, and its last scanned block.
  static std::pair<std::vector<unsigned>, unsigned> listed(const std::vector<std::uint8_t>& answer, unsigned i) {
    const std::size_t base = 512 * i;
    std::vector<unsigned> blocks;
    for (unsigned k = 0; k < answer.at(base + 1); ++k) blocks.push_back(get16(answer, base + 2 + 2 * k));
    return {blocks, get16(answer, base + 510)};
  }
  // Any protocol problem fails the test. Tests that expect one reset card first, which skips this
  // check.
  void TearDown() override {
    if (card) {
      EXPECT_TRUE(card->protocol_problems().empty()) << card->protocol_problems().front();
    }
  }
  std::shared_ptr<KavixCard> card;
  std::shared_ptr<SocDevice> device;
  std::optional<InProcessDevice> registration;
  std::optional<TunnelHost> host;
};

TEST_F(KavixBlocks, ScanAnswersOneSectorPerPositionWithTheBadBlocksOfTheRange) {
  // Chip 0 range 0..255 lists 5 and 77 but not 300. Chip 1 lists 0 and 255 but not 256. Both
  // ranges end at 255. Position 2 is outside mask 0b11, so its sector stays empty with last block
  // 0.
  make(spec_with_bad({5, 77, 300}, {0, 255, 256}));
  load("BadBlk.bin");
  ASSERT_EQ(host->write(scan_command(0b11, {0, 0, 0, 0}, {256, 256, 0, 0})), 0u);
  const auto answer = host->read(4);
  ASSERT_TRUE(answer);
  EXPECT_EQ(listed(*answer, 0), std::make_pair(std::vector<unsigned>{5, 77}, 255u));
  EXPECT_EQ(listed(*answer, 1), std::make_pair(std::vector<unsigned>{0, 255}, 255u));
  EXPECT_EQ(listed(*answer, 2), std::make_pair(std::vector<unsigned>{}, 0u)) << "outside the mask";

  // The next range, 256..511, of chip 0 holds 300 and ends at 511. The SCAN counter shows both
  // commands.
  ASSERT_EQ(host->write(scan_command(0b01, {256, 0, 0, 0}, {256, 0, 0, 0})), 0u);
  const auto next = host->read(4);
  ASSERT_TRUE(next);
  EXPECT_EQ(listed(*next, 0), std::make_pair(std::vector<unsigned>{300}, 511u));
  EXPECT_EQ(card->state().commands.at("SCAN"), 2u);
}

TEST_F(KavixBlocks, MarkConfigurationIsTakenWithFullLists) {
  make(spec_with_bad({}, {}));
  load("BadBlk.bin");
  // Byte 3 (4) and byte 12 (249) are the longest list lengths taken; the refusal cases reject 5
  // and 250. The card echoes 0x0A, and its mark_count matches the 2 in byte 2.
  auto command = command_sector({0x0A, 0, 2, 4});
  command[12] = 249;
  ASSERT_EQ(host->write(command), 0u);
  const auto answer = host->read();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[0], 0x0A);
  EXPECT_EQ(card->state().mark_count, 2u);
}

TEST_F(KavixBlocks, ScanStopsBeforeTheBadBlockThatDoesNotFit) {
  std::set<std::uint32_t> many;
  // Every block of range 0..255 is bad, more than one sector can list.
  for (std::uint32_t b = 0; b < 256; ++b) many.insert(b);
  make(spec_with_bad(many, {}));
  load("BadBlk.bin");
  ASSERT_EQ(host->write(scan_command(0b01, {0, 0, 0, 0}, {256, 0, 0, 0})), 0u);
  const auto answer = host->read(4);
  ASSERT_TRUE(answer);
  const auto [blocks, last] = listed(*answer, 0);
  // The list runs from byte 2, and the last-block field sits at byte 510, so at most (510 - 2) / 2
  // = 254 numbers fit. The scan stops after block 253, and that block is reported as the last one
  // scanned.
  EXPECT_EQ(blocks.size(), 254u);
  EXPECT_EQ(blocks.back(), 253u);
  EXPECT_EQ(last, 253u);
}

TEST_F(KavixBlocks, EraseResultsSitWhereTheBlockNumbersWere) {
  KavixSpec spec = spec_with_bad({7}, {});
  spec.erase_failures[1] = {12};
  make(std::move(spec));
  load("UniAccess.bin");
  // Programs a page of block 3 so the erase can be checked to have cleared it.
  const std::uint64_t page = 3 * part().pages_per_block;
  const std::vector<std::uint8_t> data(16, 0x00);
  ASSERT_TRUE(card->flash(0)->program_page(page, data, {}));
  // Byte 5 holds the 3 block numbers for chip 0, which start at byte 9. Byte 6 holds the 2 for
  // chip 1, which start 120 bytes later at byte 129, room for 60 entries (61 is refused). The
  // 16-bit value at 489 is the busy-wait, 20 here.
  auto command = command_sector({0x08, 1, 1, 1, 0, 3, 2});
  put16(command, 9, 3);
  put16(command, 11, 7);
  put16(command, 13, 9);
  put16(command, 9 + 120, 11);
  put16(command, 9 + 120 + 2, 12);
  put16(command, 489, 20);
  ASSERT_EQ(host->write(command), 0u);
  const auto answer = host->read();
  ASSERT_TRUE(answer);
  // Each result replaces its block number: 0 where the block erased, 1 where it is bad or fails to
  // erase. Chip 1 block 12 fails and is then listed as grown bad.
  EXPECT_EQ((std::vector<unsigned>{get16(*answer, 9), get16(*answer, 11), get16(*answer, 13)}),
            (std::vector<unsigned>{0, 1, 0}))
      << "block 7 is factory bad";
  EXPECT_EQ((std::vector<unsigned>{get16(*answer, 129), get16(*answer, 131)}), (std::vector<unsigned>{0, 1}));
  EXPECT_TRUE(card->flash(0)->is_erased(page));
  // Chip 0 counts 3 erases for its three blocks, factory-bad block 7 included.
  EXPECT_EQ(card->state().erases.at(0), 3u);
  const std::string json = card->state_json();
  EXPECT_NE(json.find(R"("bad_blocks":[7],"factory_bad_blocks":[7],"grown_bad_blocks":[],"erases":3,"table":null})"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("bad_blocks":[12],"factory_bad_blocks":[],"grown_bad_blocks":[12],"erases":2,"table":null})"),
            std::string::npos)
      << "a block that failed to erase is marked bad: " << json;
}

TEST_F(KavixBlocks, AGrownBadBlockIsReportedByTheNextScan) {
  KavixSpec spec = spec_with_bad({}, {});
  spec.erase_failures[0] = {40};
  make(std::move(spec));
  load("UniAccess.bin");
  // Chip 0 erases blocks 39 and 40. Block 40 fails and turns into a grown bad block.
  auto erase = command_sector({0x08, 1, 1, 1, 0, 2, 0});
  put16(erase, 9, 39);
  put16(erase, 11, 40);
  put16(erase, 489, 20);
  ASSERT_EQ(host->write(erase), 0u);
  ASSERT_TRUE(host->read());
  load("BadBlk.bin");
  ASSERT_EQ(host->write(scan_command(0b01, {0, 0, 0, 0}, {256, 0, 0, 0})), 0u);
  const auto answer = host->read(4);
  ASSERT_TRUE(answer);
  EXPECT_EQ(listed(*answer, 0).first, std::vector<unsigned>{40});
  // After the four-sector answer, a one-sector read still returns its first sector.
  const auto first = host->read(1);
  ASSERT_TRUE(first) << "a later session reads one sector of the last answer before it identifies";
  EXPECT_EQ(listed(*first, 0).first, std::vector<unsigned>{40});
  const auto chips = card->state().chips;
  EXPECT_EQ(chips.at(0).grown_bad_blocks, std::vector<std::uint32_t>{40});
  EXPECT_EQ(chips.at(0).factory_bad_blocks, std::vector<std::uint32_t>{});
}

TEST_F(KavixBlocks, ReadingPastTheAnswerIsAProblem) {
  make(spec_with_bad({}, {}));
  load("BadBlk.bin");
  ASSERT_EQ(host->write(scan_command(0b01, {0, 0, 0, 0}, {256, 0, 0, 0})), 0u);
  ASSERT_TRUE(host->read(4));
  // Five sectors asked of a four-sector answer records exactly one problem. The card is reset so
  // TearDown does not fail the test.
  host->read(5);
  const auto problems = card->protocol_problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("read of 5 sectors; the answer is 4"), std::string::npos) << problems[0];
  card.reset();
}

TEST(KavixBlockNumbers, DiesOnTheirOwnRangesWhenTheCountIsNoPowerOfTwo) {
  const KavixBlockNumbers two_dies(*find_nand_part("K9GBG08U0A"));  // 2 x 2076 blocks
  // Each die of this part holds 2076 blocks. Die 0 keeps numbers 0..2075 and die 1 starts here at
  // 4096, so 4096 maps to flash block 2076 and 6171 maps to 4151 (4096 + 2075). Numbers 2076..4095
  // and from 6172 up are no blocks.
  EXPECT_EQ(two_dies.to_flash(2075), 2075u);
  EXPECT_FALSE(two_dies.is_block(2076)) << "the gap";
  EXPECT_FALSE(two_dies.is_block(4095));
  EXPECT_EQ(two_dies.to_flash(4096), 2076u);
  EXPECT_EQ(two_dies.to_flash(6171), 4151u);
  EXPECT_FALSE(two_dies.is_block(6172));
  EXPECT_EQ(two_dies.from_flash(2076), 4096u);
  const KavixBlockNumbers straight(part());
  // With 2048 blocks, numbers and flash blocks are the same.
  EXPECT_EQ(straight.to_flash(2047), 2047u);
  EXPECT_FALSE(straight.is_block(2048));
  EXPECT_EQ(straight.from_flash(100), 100u);
}

TEST_F(KavixBlocks, BlocksOfTheSecondDieAreReportedByTheirNumbers) {
  KavixSpec spec;
  spec.chips[0] = *find_nand_part("K9GBG08U0A");
  // 4100 is a block of the second die, flash block 2080 (2076 + 4).
  spec.bad_blocks[0] = {4100};
  make(std::move(spec));
  ASSERT_EQ(host->write(download_block(test::file_bytes(test::kit_vendor_folder() / "KX883R0M" / "BadBlk.bin"))), 0u);
  host->read();
  const KavixFlashView view{*find_nand_part("K9GBG08U0A"), 0xEC, 1};
  ASSERT_EQ(host->write(expected_parameter_sector(view)), 0u);
  ASSERT_EQ(host->write(scan_command(0b01, {4096, 0, 0, 0}, {256, 0, 0, 0})), 0u);
  const auto answer = host->read(4);
  ASSERT_TRUE(answer);
  // The scan from 4096 lists the bad block by its number, 4100. It ends at 4351 (4096 + 255).
  EXPECT_EQ(listed(*answer, 0), std::make_pair(std::vector<unsigned>{4100}, 4351u));
  EXPECT_EQ(card->state().chips.at(0).factory_bad_blocks, std::vector<std::uint32_t>{4100});
  // The range 2048..2303 crosses the gap after 2075, so the card refuses the command and records
  // one problem.
  ASSERT_EQ(host->write(scan_command(0b01, {2048, 0, 0, 0}, {256, 0, 0, 0})), 1u) << "across the gap";
  ASSERT_EQ(card->protocol_problems().size(), 1u);
  card.reset();
}

// Commands the controller would not take are problems; each case runs on a
// fresh card, so the fixture's own check is cleared after.
struct BlockRefusal {
  const char* name;
  const char* program;
  bool parameter_sector;
  // Each pair sets one byte at that offset of a zeroed command sector. problem is a substring the
  // recorded problem must contain.
  std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
  const char* problem;
};

class KavixBlockRefusal : public KavixBlocks, public ::testing::WithParamInterface<BlockRefusal> {};

TEST_P(KavixBlockRefusal, IsRecordedAsAProtocolProblem) {
  const BlockRefusal& c = GetParam();
  make(spec_with_bad({}, {}));
  if (c.parameter_sector) {
    load(c.program);
  } else {
    // Only the program is downloaded and no parameter sector is sent. The download's answer is not
    // read.
    ASSERT_EQ(host->write(download_block(test::file_bytes(test::kit_vendor_folder() / "KX883R0M" / c.program))), 0u);
  }
  auto command = command_sector({});
  for (const auto& [at, value] : c.bytes) command[at] = value;
  // Every case must be refused, which the card reports with a return of 1.
  EXPECT_EQ(host->write(command), 1u);
  const auto problems = card->protocol_problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
  card.reset();
}

// The case name becomes the test name suffix. In ScanPastTheEnd, start 0x07FF is block 2047, and a
// count of 2 runs past the last block of the 2048-block part. EraseWithOddBusyWait differs from
// the accepted erases only in a busy-wait of 30 instead of 20. EraseByBadBlk sends an erase to the
// BadBlk program, which does not take it.
INSTANTIATE_TEST_SUITE_P(
    Cases, KavixBlockRefusal,
    ::testing::Values(
        BlockRefusal{"ScanWithoutParameterSector", "BadBlk.bin", false, {{0, 0x0B}, {1, 1}, {11, 1}}, "without a parameter sector"},
        BlockRefusal{"ScanOfAbsentChip", "BadBlk.bin", true, {{0, 0x0B}, {1, 4}, {15, 1}}, "where no chip sits"},
        BlockRefusal{"ScanPastTheEnd", "BadBlk.bin", true, {{0, 0x0B}, {1, 1}, {2, 0x07}, {3, 0xFF}, {11, 2}}, "past the end"},
        BlockRefusal{"ScanOfNoBlocks", "BadBlk.bin", true, {{0, 0x0B}, {1, 1}}, "scan of 0 blocks"},
        BlockRefusal{"MarkConfigurationWithoutParameterSector", "BadBlk.bin", false, {{0, 0x0A}}, "without a parameter sector"},
        BlockRefusal{"MarkConfigurationFirstListTooLong", "BadBlk.bin", true, {{0, 0x0A}, {3, 5}}, "first list of 5"},
        BlockRefusal{"MarkConfigurationSecondListTooLong", "BadBlk.bin", true, {{0, 0x0A}, {12, 250}}, "second list of 250"},
        BlockRefusal{"EraseWithoutParameterSector", "UniAccess.bin", false, {{0, 0x08}, {1, 1}, {5, 1}, {490, 20}}, "without a parameter sector"},
        BlockRefusal{"EraseOnAbsentChip", "UniAccess.bin", true, {{0, 0x08}, {1, 1}, {7, 1}, {490, 20}}, "where no chip sits"},
        BlockRefusal{"EraseOfTooManyBlocks", "UniAccess.bin", true, {{0, 0x08}, {1, 1}, {5, 61}, {490, 20}}, "61 blocks"},
        BlockRefusal{"EraseWithoutBlocks", "UniAccess.bin", true, {{0, 0x08}, {1, 1}, {490, 20}}, "without blocks"},
        BlockRefusal{"EraseWithOddBusyWait", "UniAccess.bin", true, {{0, 0x08}, {1, 1}, {5, 1}, {490, 30}}, "busy-wait"},
        BlockRefusal{"EraseByBadBlk", "BadBlk.bin", true, {{0, 0x08}, {1, 1}, {5, 1}, {490, 20}}, "not taken by"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvsim
