// Bad block creation and the erase steps against a simulated Kavix card:
// only present chips without a stored table are scanned, the map ends with
// exactly the card's bad blocks, the table blocks come from the placement
// candidates, "erase all good" never erases the table block, and a block that
// fails to erase lands in the new-bad-block set.
#include <gtest/gtest.h>

#include <memory>

#include "cardsdk/base/error.h"
#include "cardsdk/base/tracer.h"
#include "cardsdk/flash/bad_block_creation.h"
#include "cardsdk/flash/erase_all.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/pages_to_test.h"
#include "cardsdk/io/maker_cmd.h"
#include "sim/kavix_card.h"
#include "tests/cardsdk/flash/kavix_sim_fixture.h"
#include "tests/support/tracer_state.h"

namespace plessa {
namespace {

// A stored table for chip 0 only, holding block 9 bad; candidates 5, 6, 7.
class ChipZeroTable final : public StoredTables {
 public:
  // Only chip 0 has a stored table: it reports block 9 bad and returns blocks 100 and 101. The
  // tests then check that the slot's table blocks come from the placement candidates instead.
  std::optional<TableBlocks> read_table(unsigned chip, CBlockMapArray& chip_map) override {
    if (chip != 0) return std::nullopt;
    chip_map.mark_bad(9);
    return TableBlocks{100, 101};
  }
  std::vector<std::uint16_t> placement_candidates(unsigned) const override { return {5, 6, 7}; }
};

// start connects two chips of one part, 2048 blocks each for the default part, and identifies
// them. slot_ collects the map, the defect flag and the table blocks each test checks.
class BadBlockCreationSimTest : public test::KavixSimTest {
 protected:
  void start(qvsim::KavixSpec spec, const char* part = "K9F2G08U0B") {
    connect_and_identify(two_chips(std::move(spec), part));
  }
  static std::wstring flash_dir() { return test::kit_flash_dir(); }

  SlotBadBlocks slot_;
  NoStoredTables no_tables_;
  CDummyProgress progress_;
};

// Each bit of the returned mask is a chip that was scanned. The simulated bad blocks appear per
// chip in ascending order, and the map gets no entry for an absent chip.
TEST_F(BadBlockCreationSimTest, WithoutTablesEveryPresentChipIsScanned) {
  qvsim::KavixSpec spec;
  spec.bad_blocks[0] = {5, 77};
  spec.bad_blocks[1] = {300};
  start(std::move(spec));
  EXPECT_EQ(create_bad_blocks(slot_, channel_, flash_, flash_dir(), no_tables_, true), 0b11u)
      << "chips 2 and 3 are absent and never in the mask";
  EXPECT_EQ(slot_.map.chip(0).bad_blocks(), (std::vector<std::uint16_t>{5, 77}));
  EXPECT_EQ(slot_.map.chip(1).bad_blocks(), (std::vector<std::uint16_t>{300}));
  EXPECT_FALSE(slot_.map.contains(2));
  EXPECT_TRUE(slot_.map_has_defects);
  const auto state = card_->state();
  EXPECT_EQ(state.mark_count, 1u) << "BadBlkMark.ini's entry of the part";
  EXPECT_EQ(state.commands.at("BAD_MARK_CONFIG"), 1u);
  // 8 SCAN commands match 2048 blocks in rounds of 256, the round size the die test below spells
  // out.
  EXPECT_EQ(state.commands.at("SCAN"), 8u);
  EXPECT_EQ(slot_.table_blocks[0], (TableBlocks{-1, 0})) << "no candidates without the stored tables";
}

TEST_F(BadBlockCreationSimTest, TheScanSkipsTheGapBetweenDies) {
  // K9GBG08U0A: two dies of 2076 blocks, die 1 from block 4096.
  qvsim::KavixSpec spec;
  // These blocks sit at both edges of each die: 2075 is the last block of die 0, 4096 the first of
  // die 1, and 6171 = 4096 + 2075 the last of die 1. Blocks 2076 to 4095 are never scanned.
  spec.bad_blocks[0] = {5, 2075, 4096, 6171};
  spec.bad_blocks[1] = {4300};
  start(std::move(spec), "K9GBG08U0A");
  EXPECT_EQ(create_bad_blocks(slot_, channel_, flash_, flash_dir(), no_tables_, true), 0b11u);
  EXPECT_EQ(slot_.map.chip(0).bad_blocks(), (std::vector<std::uint16_t>{5, 2075, 4096, 6171}));
  EXPECT_EQ(slot_.map.chip(1).bad_blocks(), std::vector<std::uint16_t>{4300});
  // 2076 = 8 x 256 + 28, and two dies give 18 rounds.
  EXPECT_EQ(card_->state().commands.at("SCAN"), 18u) << "9 rounds per die: 8 of 256 and one of 28";
}

TEST_F(BadBlockCreationSimTest, AChipWithAStoredTableKeepsItAndIsNotScanned) {
  qvsim::KavixSpec spec;
  spec.bad_blocks[0] = {5, 77};
  spec.bad_blocks[1] = {0, 300};
  start(std::move(spec));
  ChipZeroTable tables;
  // Chip 0 has a stored table, so only chip 1 is scanned and the mask is 0b10. Chip 0 keeps block
  // 9 even though the simulated card has 5 and 77 bad.
  EXPECT_EQ(create_bad_blocks(slot_, channel_, flash_, flash_dir(), tables, true), 0b10u);
  EXPECT_EQ(slot_.map.chip(0).bad_blocks(), std::vector<std::uint16_t>{9}) << "the stored state, not the scan's";
  EXPECT_EQ(slot_.map.chip(1).bad_blocks(), (std::vector<std::uint16_t>{0, 300}));
  // Candidate 5 is good on both chips. The second block is the lowest other good block: 0 on chip
  // 0, but 1 on chip 1 because block 0 is bad there.
  EXPECT_EQ(slot_.table_blocks[0], (TableBlocks{5, 0})) << "first good candidate, lowest other good block";
  EXPECT_EQ(slot_.table_blocks[1], (TableBlocks{5, 1}));
}

TEST_F(BadBlockCreationSimTest, EraseTypeTwoScansEvenWithTables) {
  start({});
  ChipZeroTable tables;
  // Passing false scans chip 0 even though it has a stored table, and the empty scan replaces the
  // stored bad block 9.
  EXPECT_EQ(create_bad_blocks(slot_, channel_, flash_, flash_dir(), tables, false), 0b11u);
  EXPECT_EQ(slot_.map.chip(0).bad_blocks(), std::vector<std::uint16_t>{});
  EXPECT_FALSE(slot_.map_has_defects);
}

// The scan marks block 5 of chip 0 bad, so its table block becomes the next candidate, 6. The test
// writes data into block 6 to prove the erase leaves it alone. Chip 1's erase failure at block 40
// is collected in new_bad, and merging new_bad into the map turns that block bad.
TEST_F(BadBlockCreationSimTest, EraseAllGoodSparesTheTableBlockAndCollectsFailures) {
  qvsim::KavixSpec spec;
  spec.bad_blocks[0] = {5};
  spec.erase_failures[1] = {40};
  start(std::move(spec));
  ChipZeroTable tables;
  create_bad_blocks(slot_, channel_, flash_, flash_dir(), tables, false);
  ASSERT_EQ(slot_.table_blocks[0].first, 6);
  // Block 6 starts at page 6 x 64 = 384, with 64 pages per block as the last test shows.
  ASSERT_TRUE(card_->flash(0)->program_page(6 * 64, std::vector<std::uint8_t>(16, 0), {}));
  test_support::restore_tracer_state_at_load();
  CFlashBlock new_bad;
  erase_all_good_blocks(slot_, channel_, flash_, BreakFlag(), progress_, new_bad);
  CFlashBlock expected;
  expected.add(1, 40);
  EXPECT_EQ(new_bad, expected);
  EXPECT_FALSE(card_->flash(0)->is_erased(6 * 64)) << "the table block keeps its data";
  const auto state = card_->state();
  EXPECT_EQ(state.erases, (std::map<unsigned, unsigned>{{0, 2048 - 2}, {1, 2048 - 1}}))
      << "chip 0: all but bad block 5 and table block 6; chip 1: all but its table block 5";
  EXPECT_EQ(state.chips.at(1).grown_bad_blocks, std::vector<std::uint32_t>{40});
  slot_.map.add_bad_blocks(new_bad);
  EXPECT_FALSE(slot_.map.is_good(1, 40));
}

// erase_all_blocks erases every block, including factory bad ones. Chip 1's bad block 3 fails to
// erase and lands in new_bad. With the break flag set, the call throws 0x9000000 after sending
// exactly one more ERASE command.
TEST_F(BadBlockCreationSimTest, EraseAllErasesEveryBlockAndStopsAtTheBreak) {
  qvsim::KavixSpec spec;
  spec.bad_blocks[1] = {3};
  start(std::move(spec));
  CFlashBlock new_bad;
  erase_all_blocks(channel_, flash_, BreakFlag(), progress_, new_bad);
  CFlashBlock expected;
  expected.add(1, 3);
  EXPECT_EQ(new_bad, expected) << "a factory bad block fails to erase";
  EXPECT_EQ(card_->state().erases, (std::map<unsigned, unsigned>{{0, 2048}, {1, 2048}}));

  std::uint8_t user_break = 1;
  const unsigned commands = card_->state().commands.at("ERASE");
  try {
    erase_all_blocks(channel_, flash_, BreakFlag(&user_break), progress_, new_bad);
    FAIL() << "no break";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x9000000);
  }
  EXPECT_EQ(card_->state().commands.at("ERASE"), commands + 1);
}

TEST_F(BadBlockCreationSimTest, TheKitsPartTestsItsListedPages) {
  start({});
  // The kit's entry for this part yields one bit per page of a 64-page block, with 2 pages set.
  const CBitArray pages = load_pages_to_test(flash_dir(), flash_.flash_id_key(), flash_.pages_per_block());
  EXPECT_EQ(pages.size(), 64u);
  EXPECT_EQ(pages.count_set(), 2u) << "0:1 of the kit's entry";
}

}  // namespace
}  // namespace plessa
