// One chip's map: shape, page patterns, bad blocks and the defects flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/block_map_array.h"

namespace plessa {
namespace {

// 2076 blocks per die with a gap from 2076 to 4095, in an 8192-number space.
const FlashBlockGeometry kTwoDies(4152, 2, 128, 4);
const FlashBlockGeometry kPlain(4096, 1, 64, 2);

TEST(BlockMapArrayTest, FreshShapeHasOnePatternAndNoDefectsEvenWithADieGap) {
  const CBlockMapArray map(kTwoDies);
  ASSERT_EQ(map.pattern_count(), 1u);
  EXPECT_EQ(map.patterns()[0].pages().size(), 128u);
  // The pattern's block bits span the whole address space, including gap numbers, not only the
  // 4152 blocks.
  EXPECT_EQ(map.patterns()[0].blocks().size(), 8192u);
  // The segment array has one set bit per unit of the geometry's fourth value, here 4.
  EXPECT_EQ(map.segments(), CBitArray(4, true));
  EXPECT_EQ(map.die_gap_start(), 2076u);
  EXPECT_EQ(map.die_gap_length(), 2020u);
  // The gap and the numbers past the last die are cleared but are no blocks.
  EXPECT_FALSE(map.patterns()[0].is_good(2076));
  EXPECT_FALSE(map.patterns()[0].is_good(6172));
  // 3000 lies in the gap.
  EXPECT_FALSE(map.is_good(3000));
  // 4096 is the first block of die 1.
  EXPECT_TRUE(map.is_good(4096));
  EXPECT_EQ(map.bad_block_count(), 0u);
  EXPECT_EQ(map.good_block_count(), 4152u);
  EXPECT_FALSE(map.has_defects());
}

TEST(BlockMapArrayTest, MarkingBadClearsEveryPatternAndCounts) {
  CBlockMapArray map(kTwoDies);
  // The second pattern leaves out page 127, so marking must reach patterns beyond the first.
  CBlockMap second(128, 8192);
  second.pages().clear(127);
  map.add_pattern(second);
  map.mark_bad(5);
  map.mark_bad(4200);
  // A gap number causes no error and is not counted as bad.
  map.mark_bad(3000);  // a gap number: already no block
  for (const CBlockMap& pattern : map.patterns()) {
    EXPECT_FALSE(pattern.is_good(5));
    EXPECT_FALSE(pattern.is_good(4200));
  }
  EXPECT_EQ(map.bad_blocks(), (std::vector<std::uint16_t>{5, 4200}));
  EXPECT_EQ(map.good_block_count(), 4150u);
  const std::vector<std::uint16_t> good = map.good_blocks();
  EXPECT_EQ(good.size(), 4150u);
  EXPECT_EQ(std::count(good.begin(), good.end(), 5), 0);
  // Removing block 5 shifts die 0's good blocks down by one, so its last block, 2075, sits at
  // index 2074 and die 1 starts right after.
  EXPECT_EQ(good[2074], 2075);  // die 0 holds 2076 blocks, less block 5
  EXPECT_EQ(good[2075], 4096);
}

TEST(BlockMapArrayTest, ABlockIsGoodUnderAnyPattern) {
  CBlockMapArray map(kPlain);
  CBlockMap second(64, 4096);
  second.pages().clear(0);
  map.add_pattern(second);
  // Bad under the first pattern only: still usable with the second.
  CBlockMap first = map.patterns()[0];
  first.mark_bad(7);
  map.clear_patterns();
  map.add_pattern(first);
  map.add_pattern(second);
  // A block counts as good if any pattern has it good, so block 7 is neither bad nor counted.
  EXPECT_TRUE(map.is_good(7));
  // Gives the index of the first pattern in which the block is good: 1 for block 7 and 0 for the
  // untouched block 8.
  EXPECT_EQ(map.first_good_pattern(7), 1u);
  EXPECT_EQ(map.first_good_pattern(8), 0u);
  EXPECT_EQ(map.bad_block_count(), 0u);
}

TEST(BlockMapArrayTest, DefectsFlag) {
  struct Case {
    const char* name;
    std::function<void(CBlockMapArray&)> change;
    bool defects;
  };
  // Defects are reported for any bad block, for a pattern that leaves out a page, or for more than
  // one pattern, even a complete one.
  const Case cases[] = {
      {"fresh", [](CBlockMapArray&) {}, false},
      {"bad block", [](CBlockMapArray& m) { m.mark_bad(4095); }, true},
      {"pattern leaves a page out",
       [](CBlockMapArray& m) {
         CBlockMap p(64, 4096);
         p.pages().clear(3);
         m.clear_patterns();
         m.add_pattern(p);
       },
       true},
      {"two patterns", [](CBlockMapArray& m) { m.add_pattern(CBlockMap(64, 4096)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBlockMapArray map(kPlain);
    c.change(map);
    EXPECT_EQ(map.has_defects(), c.defects);
  }
}

TEST(BlockMapArrayTest, StoredPatternUpToTheLastDieIsExtendedAndCleaned) {
  CBlockMapArray map(kTwoDies);
  map.clear_patterns();
  // A stored table holds the address space less the gap length: 6172 bits.
  map.add_pattern(CBlockMap(CBitArray(128, true), CBitArray(8192 - 2020, true)));
  const CBlockMap& pattern = map.patterns()[0];
  EXPECT_EQ(pattern.blocks().size(), 8192u);
  EXPECT_FALSE(pattern.is_good(2076));  // set in the table, but a gap number
  EXPECT_TRUE(pattern.is_good(6171));
  EXPECT_FALSE(pattern.is_good(6172));
  EXPECT_EQ(map.bad_block_count(), 0u);
}

TEST(BlockMapArrayTest, MisfitPatternsAndPositionsAreRejected) {
  CBlockMapArray map(kPlain);
  const auto expect_error = [](const std::function<void()>& action, const wchar_t* message) {
    try {
      action();
      ADD_FAILURE() << "no error";
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), -1);
      EXPECT_EQ(error.message(), message);
    }
  };
  // The page count must equal the geometry's 64, and the block bits must not exceed its
  // 4096-number space.
  expect_error([&] { map.add_pattern(CBlockMap(128, 4096)); }, L"Invalid page pattern.");
  expect_error([&] { map.add_pattern(CBlockMap(64, 4097)); }, L"Invalid page pattern.");
  // kPlain's fourth value is 2, so a 4-bit segment array does not fit.
  expect_error([&] { map.set_segments(CBitArray(4, true)); }, L"Invalid segment array.");
  expect_error([&] { (void)map.is_good(4096); }, L"Invalid position in bit array.");
  expect_error([&] { map.mark_bad(4096); }, L"Invalid position in bit array.");
  map.clear_patterns();
  // Positions are still bounds-checked after every pattern has been removed.
  expect_error([&] { map.mark_bad(70000); }, L"Invalid position in bit array.");
}

}  // namespace
}  // namespace plessa
