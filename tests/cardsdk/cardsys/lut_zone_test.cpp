// The zones of the user area as the records see them.

#include <gtest/gtest.h>

#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/lut_zone.h"

namespace plessa {
namespace {

TEST(LUTZone, NumberedInOrderWithFirstSectorsAndOwnedBlocks) {
  // Each LayoutZone is a type, its chips and its block count. Zone 0 is type 2 on chips 0 and 1;
  // zone 1 is type 1 on chip 1 alone.
  const std::vector<LayoutZone> layout{{2, {0, 1}, 4}, {1, {1}, 2}};
  const auto zones = lut_zones_of(layout);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].index(), 0u);
  EXPECT_EQ(zones[0].type(), 2);
  EXPECT_EQ(zones[0].first_chip(), 0);
  EXPECT_EQ(zones[0].second_chip(), 1);
  EXPECT_EQ(zones[1].index(), 1u);
  EXPECT_EQ(zones[1].type(), 1);
  // Zones start after the blocks of the zones before them, so zone 1 begins at logical block 4.
  // With a single chip, second_chip reports 0xFF.
  EXPECT_EQ(zones[1].first_logical_block(), 4u);
  EXPECT_EQ(zones[1].block_count(), 2u);
  EXPECT_EQ(zones[1].second_chip(), 0xFF);
  EXPECT_EQ(zones[1].first_sector(256), 4u * 512);

  // owned_blocks walks the zone's logical range in this table. Zone 0 takes entries 0-3,
  // alternating chips 0 and 1; zone 1 takes entries 4 and 5 on chip 1.
  const std::vector<std::uint16_t> logical_to_physical{10, 20, 11, 21, 30, 31};
  EXPECT_EQ(zones[0].owned_blocks(logical_to_physical),
            (std::vector<CChipAndBlock>{{0, 10}, {1, 20}, {0, 11}, {1, 21}}));
  EXPECT_EQ(zones[1].owned_blocks(logical_to_physical), (std::vector<CChipAndBlock>{{1, 30}, {1, 31}}));
  // Five entries stop short of logical block 5, so zone 1's range does not fit and CError is
  // thrown.
  EXPECT_THROW(zones[1].owned_blocks(std::span(logical_to_physical).first(5)), CError);
  EXPECT_EQ(zones[0].layout_zone().chips, (std::vector<unsigned>{0, 1}));
}

TEST(LUTZone, ChipsMustMatchTheType) {
  // A type 2 zone with one chip and a type 1 zone with none are both refused.
  EXPECT_THROW(lut_zones_of({{2, {0}, 4}}), CError);
  EXPECT_THROW(lut_zones_of({{1, {}, 4}}), CError);
}

}  // namespace
}  // namespace plessa
