// What the card system step derives itself: the records' zones from the
// layout's numbered zones, and the block map's page-map flag.

#include <gtest/gtest.h>

#include <vector>

#include "cardsdk/cardsys/card_system_inputs.h"
#include "cardsdk/cardsys/record_zone.h"

namespace plessa {
namespace {

TEST(RecordZonesOfLutZones, MatchTheZonesTheyWereNumberedFrom) {
  // Each zone gives its chip count, its chips and its block count.
  const std::vector<LayoutZone> zones = {{1, {0}, 20}, {2, {0, 1}, 280}, {1, {1}, 7}};
  // Passing the zones through lut_zones_of and back must give the same record zones as reading the
  // layout zones directly.
  const auto from_lut = record_zones(lut_zones_of(zones));
  EXPECT_EQ(from_lut, record_zones(zones));
  ASSERT_EQ(from_lut.size(), 3u);
  // The second zone starts at block 20, after the first zone's 20 blocks, and spans chips 0 and 1.
  EXPECT_EQ(from_lut[1], (RecordZone{2, 20, 280, 0, 1}));
  // The third zone starts at 20 + 280 = 300 and uses one chip, so its second chip is kNoChip.
  EXPECT_EQ(from_lut[2], (RecordZone{1, 300, 7, 1, RecordZone::kNoChip}));
}

TEST(PageMapFlag, SetByExtraPatternsOrPatternsLeavingPagesOut) {
  const FlashBlockGeometry geometry(64, 1, 8, 2);
  const std::vector<unsigned> chips = {0, 1};
  CFlashBlockMap plain = CFlashBlockMap::shaped(geometry, chips);
  CFlashBlock bad;
  bad.add(1, 5);
  plain.add_bad_blocks(bad);
  // Marking a bad block changes no pattern, so the flag stays clear.
  EXPECT_FALSE(page_map_flag_of(plain, chips)) << "a bad block alone";

  CFlashBlockMap two_patterns = CFlashBlockMap::shaped(geometry, chips);
  CBlockMapArray chip = two_patterns.chip(1);
  // Adding a pattern to chip 1 gives that chip more than its shaped patterns, and that sets the
  // flag.
  chip.add_pattern(CBlockMap(8, 64));
  two_patterns.set_chip(1, chip);
  EXPECT_TRUE(page_map_flag_of(two_patterns, chips));
  // Only the named chips are inspected. Chip 0 alone has no extra pattern.
  EXPECT_FALSE(page_map_flag_of(two_patterns, {0})) << "only the chips named count";

  CFlashBlockMap fewer_pages = CFlashBlockMap::shaped(geometry, chips);
  CBlockMapArray partial(geometry);
  // The chip is rebuilt with a single pattern whose page 7 is cleared, so some pages are left out.
  partial.clear_patterns();
  CBitArray pages(8, true);
  pages.clear(7);
  partial.add_pattern(CBlockMap(pages, CBitArray(64, true)));
  fewer_pages.set_chip(0, partial);
  EXPECT_TRUE(page_map_flag_of(fewer_pages, chips));
}

}  // namespace
}  // namespace plessa
