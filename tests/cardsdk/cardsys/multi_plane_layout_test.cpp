// The multi-plane pools and layouts, and the fixed system block lists,
// planned offline over small block maps.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/fixed_system_roles.h"
#include "cardsdk/cardsys/multi_plane_op_block.h"
#include "cardsdk/cardsys/multi_plane_pools.h"

namespace plessa {
namespace {

// What failure_of returns: code 0 with an empty message means the action did not throw.
struct Failure {
  int code = 0;
  std::wstring message;
};

// Only CError is caught; any other exception leaves the test as an error.
Failure failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const CError& error) {
    return {error.code(), error.message()};
  }
  return {};
}

// Two planes in the lowest block bit: group g is blocks 2g and 2g + 1.
MultiPlaneShape two_planes() { return {2, 2, PlaneAddressing(64, 2, 2, 0)}; }

// One chip of 64 blocks over two planes, so each plane's main list starts with 32 groups.
MultiPlanePools two_plane_pools() {
  const unsigned chips[] = {0};
  return MultiPlanePools::build(FlashBlockGeometry(64, 1, 64, 2), two_planes(), chips, std::nullopt);
}

TEST(PlaneAddressing, GroupsAndPlanesRoundTrip) {
  const PlaneAddressing low(64, 2, 2, 0);
  // Low addressing puts the plane in bit 0, so group 5 on plane 1 is 2 x 5 + 1 = 11. High
  // addressing puts it above the group, giving 5 + 32 = 37 with 32 groups per plane.
  EXPECT_EQ(low.block_of(5, 1), 11u);
  EXPECT_EQ(low.plane_of(11), 1u);
  EXPECT_EQ(low.group_of(11), 5u);
  // Type 1: the plane is the top address bit.
  const PlaneAddressing high(64, 2, 2, 1);
  EXPECT_EQ(high.block_of(5, 1), 37u);
  EXPECT_EQ(high.plane_of(37), 1u);
  EXPECT_EQ(high.group_of(37), 5u);
}

TEST(MultiPlanePools, OrderedCreateTakesPlaneZeroThenThePartner) {
  MultiPlanePools pools = two_plane_pools();
  // An ordered create takes plane 0 of the lowest group and leaves its plane 1 twin on plane 1's
  // partner list. The next create uses that twin, and the third moves on to group 1, plane 0
  // (block 2).
  EXPECT_EQ(pools.create_ordered_system_block(), (CChipAndBlock{0, 0}));
  ASSERT_EQ(pools.partner_lists().at(0)[1].size(), 1u);
  EXPECT_EQ(pools.partner_lists().at(0)[1].front(), 0u);
  EXPECT_EQ(pools.create_ordered_system_block(), (CChipAndBlock{0, 1}));
  EXPECT_TRUE(pools.partner_lists().at(0)[1].empty());
  EXPECT_EQ(pools.create_ordered_system_block(), (CChipAndBlock{0, 2}));
}

TEST(MultiPlanePools, OrderedTakeOfAPlaneOneBlockPartnersItsPlaneZeroTwin) {
  MultiPlanePools pools = two_plane_pools();
  // Taking block 7 (group 3, plane 1) removes group 3 from both main lists, 32 to 31 each, and
  // puts the twin block 6 on plane 0's partner list. Taking 6 then empties that list without
  // touching the main list, so a third take of 6 is refused.
  pools.take_ordered_block(0, 7);  // plane 1, group 3
  EXPECT_EQ(pools.main_length(0, 0), 31u);
  EXPECT_EQ(pools.main_length(0, 1), 31u);
  ASSERT_EQ(pools.partner_lists().at(0)[0].size(), 1u);
  EXPECT_EQ(pools.partner_lists().at(0)[0].front(), 3u);
  // The twin is then taken from the partner list alone.
  pools.take_ordered_block(0, 6);
  EXPECT_TRUE(pools.partner_lists().at(0)[0].empty());
  EXPECT_EQ(pools.main_length(0, 0), 31u);
  EXPECT_EQ(failure_of([&] { pools.take_ordered_block(0, 6); }).code, 0x2000007);
}

TEST(MultiPlanePools, PlainPoolsTakeOnePlaneAndCreateFromTheLongest) {
  MultiPlanePools pools = two_plane_pools();
  // A plain take removes one plane only, leaving 31 and 32. create_system_block then draws from
  // the longer plane 1 (block 1, group 0). take_user_data_block on plane 0 returns block 2, the
  // first group left there.
  pools.take_block(0, 0);
  EXPECT_EQ(pools.main_length(0, 0), 31u);
  EXPECT_EQ(pools.main_length(0, 1), 32u);
  EXPECT_EQ(pools.create_system_block(), (CChipAndBlock{0, 1}));
  EXPECT_EQ(pools.take_user_data_block(0, 0), 2u);
  EXPECT_EQ(pools.zone_capacity(0, 1), 2u * 29);
  // A two-plane shape has no plane 2; that refusal has a different code from a block that is
  // already taken.
  EXPECT_EQ(failure_of([&] { pools.take_user_data_block(0, 2); }).code, 0x2000006);
  EXPECT_EQ(failure_of([&] { pools.take_block(0, 0); }).code, 0x2000007);
}

TEST(MultiPlanePools, BalancingMovesTheSurplusToThePartners) {
  MultiPlanePools pools = two_plane_pools();
  // Two plane 0 takes leave plane 1 two groups longer. balance_planes moves groups 0 and 1 from
  // plane 1's main list to its partner list, 32 to 30.
  pools.take_user_data_block(0, 0);
  pools.take_user_data_block(0, 0);
  pools.balance_planes();
  EXPECT_EQ(pools.main_length(0, 1), 30u);
  EXPECT_EQ(pools.partner_lists().at(0)[1], (MultiPlanePools::Groups{0, 1}));
}

TEST(MultiPlanePools, GroupsReachingIntoADieGapAreLeftOut) {
  // Two dies of 24 blocks on a 64-number grid: blocks 24-31 and 56-63 are no
  // blocks; with planes in the top bit, groups 24-31 miss a block on both.
  const unsigned chips[] = {0};
  const MultiPlaneShape shape{2, 2, PlaneAddressing(64, 2, 2, 1)};
  // With the plane in the top bit, group g on plane 1 is block g + 32. Groups 24-31 reach blocks
  // 24-31 and 56-63, which lie in the gap, so 24 groups remain. Block 25 is in the gap; block 33
  // is group 1 of plane 1.
  const MultiPlanePools pools = MultiPlanePools::build(FlashBlockGeometry(48, 2, 64, 2), shape, chips, std::nullopt);
  EXPECT_EQ(pools.main_length(0, 0), 24u);
  for (std::uint16_t group : pools.main_lists().at(0)[1]) EXPECT_LT(group, 24u);
  EXPECT_FALSE(pools.has_group_of(25));
  EXPECT_TRUE(pools.has_group_of(33));
}

TEST(MultiPlaneShape, LimitsNameTheirKey) {
  // Each limit is refused with code -1 and a message naming its settings key. {4, 2} passes,
  // leaving failure_of's default code 0.
  const Failure planes = failure_of([] { check_multi_plane_shape({16, 2, PlaneAddressing()}); });
  EXPECT_EQ(planes.code, -1);
  EXPECT_NE(planes.message.find(L"Copy Back Planes"), std::wstring::npos);
  const Failure program = failure_of([] { check_multi_plane_shape({4, 3, PlaneAddressing()}); });
  EXPECT_NE(program.message.find(L"Program Planes"), std::wstring::npos);
  EXPECT_EQ(failure_of([] { check_multi_plane_shape({4, 2, PlaneAddressing()}); }).code, 0);
}

TEST(SystemBlockList, ItemsAreChipAndBlockInHex) {
  // Items are chip-block with the block in hex, split on any whitespace including tabs. text()
  // prints the block as four lowercase hex digits.
  const auto blocks = parse_system_block_list(L"0-01a0  1-FFFF\t2-3");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], (CChipAndBlock{0, 0x01a0}));
  EXPECT_EQ(blocks[1], (CChipAndBlock{1, 0xffff}));
  EXPECT_EQ(blocks[2], (CChipAndBlock{2, 3}));
  EXPECT_EQ(blocks[0].text(), "0-01a0");
  // Refused lists: a second dash, a missing dash, a non-hex digit, chip 100, a block past 0xFFFF,
  // and a missing chip number. Each message quotes the whole list.
  for (const wchar_t* list : {L"0-01-2 0-0001", L"0-01a0 001a0", L"0-g1", L"100-1", L"0-10000", L"-1"}) {
    const Failure failure = failure_of([&] { parse_system_block_list(list); });
    EXPECT_EQ(failure.code, -1);
    EXPECT_EQ(failure.message, std::wstring(L"Illegal system block in ") + list);
  }
}

// Every Area Sel key is "0", so no role starts from a fixed list; tests switch single keys on.
CIniFile area_settings() {
  CIniFile settings;
  for (const wchar_t* key : {L"Sub System Root Block", L"Secure System Block", L"MKB Block", L"Random Write Table Block",
                             L"Sequential Write Table Block", L"Random Write Table", L"Sequential Write Table"})
    settings.write_string(L"Area Sel", key, L"0");
  return settings;
}

TEST(FixedSystemRoles, ListsAndTheirMessages) {
  CIniFile settings = area_settings();
  // While Sub System Root Block is off, no list is read. Once it is on, the three listed blocks
  // come back in order, so index 1 is 0-0011.
  EXPECT_FALSE(read_fixed_system_roles(settings, 2, false).sub_system_root);
  settings.write_string(L"Area Sel", L"Sub System Root Block", L"1");
  settings.write_string(L"System Block", L"Sub System Root Block", L"0-0010 0-0011 0-0012");
  const auto roles = read_fixed_system_roles(settings, 2, false);
  ASSERT_TRUE(roles.sub_system_root);
  EXPECT_EQ((*roles.sub_system_root)[1], (CChipAndBlock{0, 0x11}));

  struct Case {
    const wchar_t* area_key;
    const wchar_t* list_key;
    const wchar_t* list;
    const wchar_t* message;
  };
  // The count 2 passed below shows up in the messages. Exact lists need 2 ("Please input 2"),
  // table-block lists need at least 2, and each numbered per-table list needs exactly 2.
  const Case cases[] = {
      {L"Sub System Root Block", L"Sub System Root Block", L"0-0010", L"Please input 2 Sub System Root Block."},
      {L"Secure System Block", L"Secure System Block", L"0-0010", L"Please input 2 Secure System Block."},
      {L"Random Write Table Block", L"0-Random Write Table Block", L"0-0010",
       L"Please input at least 2 Random Write Table Block."},
      {L"Random Write Table Block", L"1-Random Write Table Block", L"0-0020", L"1-Random Write Table Block Count != 2"},
      {L"Sequential Write Table Block", L"Sequential Write Table Block", L"0-0030",
       L"Please input at least 2 Sequential Write Table Block."},
  };
  for (const Case& c : cases) {
    CIniFile bad = area_settings();
    bad.write_string(L"Area Sel", c.area_key, L"1");
    // Table 0's list is written before the case's own list. The 0-... case overwrites it, and the
    // 1-... case gets past table 0 and fails at table 1.
    bad.write_string(L"System Block", L"0-Random Write Table Block", L"0-0001 0-0002");
    bad.write_string(L"System Block", c.list_key, c.list);
    const Failure failure = failure_of([&] { read_fixed_system_roles(bad, 2, true); });
    EXPECT_EQ(failure.code, -1) << c.list_key;
    EXPECT_EQ(failure.message, c.message);
  }
  CIniFile long_seq = area_settings();
  long_seq.write_string(L"Area Sel", L"Sequential Write Table Block", L"1");
  std::wstring list;
  // Gives 21 distinct entries, 0-100 to 0-120 read as hex; the message must name the Sequential
  // Write Table Block key.
  for (int block = 0; block < 21; ++block) list += L"0-" + std::to_wstring(100 + block) + L" ";
  long_seq.write_string(L"System Block", L"Sequential Write Table Block", list);
  EXPECT_NE(failure_of([&] { read_fixed_system_roles(long_seq, 2, false); }).message.find(L"Sequential Write Table Block"),
            std::wstring::npos);
  CIniFile many_tables = area_settings();
  many_tables.write_string(L"Area Sel", L"Random Write Table Block", L"1");
  // Asking for 9 Random Write Tables is refused with a message naming Max Rand Wr Tab Count.
  const Failure tables = failure_of([&] { read_fixed_system_roles(many_tables, 9, false); });
  EXPECT_NE(tables.message.find(L"Max Rand Wr Tab Count"), std::wstring::npos);
}

}  // namespace
}  // namespace plessa
