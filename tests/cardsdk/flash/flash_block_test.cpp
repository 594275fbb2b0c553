// Block sets and the slot's map over several chips.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash_block.h"
#include "cardsdk/flash/flash_block_map.h"

namespace plessa {
namespace {

// One die of 1024 blocks, so chip maps here hold 1024 block numbers.
const FlashBlockGeometry kGeometry(1024, 1, 64, 2);

// Expects a CError with code -1 and the given message. Returning normally counts as a failure.
void expect_error(const std::function<void()>& action, const wchar_t* message) {
  try {
    action();
    ADD_FAILURE() << "no error";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.message(), message);
  }
}

TEST(FlashBlockTest, ListsBlocksPerChipInOrder) {
  CFlashBlock set;
  EXPECT_TRUE(set.empty());
  set.add(1, 300);
  set.add(0, 5);
  set.add(1, 2);
  EXPECT_EQ(set.block_count(), 3u);
  // Blocks are kept per chip in the order they were added, not sorted.
  EXPECT_EQ(set.blocks(1), (std::vector<std::uint16_t>{300, 2}));
  EXPECT_TRUE(set.blocks(3).empty());
  EXPECT_TRUE(set.contains(0, 5));
  EXPECT_FALSE(set.contains(0, 300));
  // Chip positions run from 0 to 3, so 4 is refused.
  expect_error([&] { set.add(4, 1); }, L"Invalid chip position.");
  set.clear();
  EXPECT_EQ(set.block_count(), 0u);
}

TEST(FlashBlockMapTest, ShapedPerPresentChip) {
  const std::vector<unsigned> chips{0, 2};
  const CFlashBlockMap map = CFlashBlockMap::shaped(kGeometry, chips);
  EXPECT_TRUE(map.contains(0));
  EXPECT_FALSE(map.contains(1));
  EXPECT_TRUE(map.contains(2));
  // Only the two listed chips get maps, so 2048 = 2 x 1024.
  EXPECT_EQ(map.good_block_count(), 2048u);
  EXPECT_FALSE(map.has_defects());
  // is_good on an absent chip returns false, while chip(1) throws.
  EXPECT_FALSE(map.is_good(1, 0));
  expect_error([&] { (void)map.chip(1); }, L"Invalid chip position.");
  const std::vector<unsigned> past{4};
  expect_error([&] { (void)CFlashBlockMap::shaped(kGeometry, past); }, L"Invalid chip position.");
}

TEST(FlashBlockMapTest, AddBadBlocksMarksEveryPatternOfTheChip) {
  const std::vector<unsigned> chips{0, 1};
  CFlashBlockMap map = CFlashBlockMap::shaped(kGeometry, chips);
  // A second pattern on chip 1 shows that marking reaches every pattern, not only the first.
  map.chip(1).add_pattern(CBlockMap(64, 1024));
  CFlashBlock failed;
  failed.add(0, 5);
  failed.add(1, 77);
  map.add_bad_blocks(failed);
  EXPECT_FALSE(map.is_good(0, 5));
  for (const CBlockMap& pattern : map.chip(1).patterns()) EXPECT_FALSE(pattern.is_good(77));
  EXPECT_EQ(map.bad_block_count(), 2u);
  EXPECT_EQ(map.good_block_count(), 2046u);
  EXPECT_TRUE(map.has_defects());
}

TEST(FlashBlockMapTest, ASetThatDoesNotFitTheMapChangesNothing) {
  const std::vector<unsigned> chips{0};
  CFlashBlockMap map = CFlashBlockMap::shaped(kGeometry, chips);
  CFlashBlock absent_chip;
  absent_chip.add(0, 1);
  absent_chip.add(2, 1);
  // The whole set is checked before anything is marked, so chip 0's block 1 stays good although it
  // comes first.
  expect_error([&] { map.add_bad_blocks(absent_chip); }, L"Invalid chip position.");
  CFlashBlock past_the_map;
  past_the_map.add(0, 1);
  past_the_map.add(0, 1024);
  // Block 1024 is past the 1024-block map, and again block 1 is not marked.
  expect_error([&] { map.add_bad_blocks(past_the_map); }, L"Invalid position in bit array.");
  EXPECT_EQ(map.bad_block_count(), 0u);
}

TEST(FlashBlockMapTest, MergeReplacesTheScannedChipsOnly) {
  const std::vector<unsigned> both{0, 1};
  CFlashBlockMap slot = CFlashBlockMap::shaped(kGeometry, both);
  slot.chip(0).mark_bad(9);
  slot.chip(1).mark_bad(10);
  const std::vector<unsigned> one{1};
  CFlashBlockMap scanned = CFlashBlockMap::shaped(kGeometry, one);
  scanned.chip(1).mark_bad(11);
  // The scanned map replaces chip 1's map whole, so block 10 is gone. Chip 0, not in the scanned
  // map, keeps block 9.
  slot.merge(scanned);
  EXPECT_EQ(slot.chip(0).bad_blocks(), (std::vector<std::uint16_t>{9}));
  EXPECT_EQ(slot.chip(1).bad_blocks(), (std::vector<std::uint16_t>{11}));
}

}  // namespace
}  // namespace plessa
