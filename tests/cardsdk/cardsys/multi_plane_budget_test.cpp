// The budget of the multi-plane layouts and of the layout of fixed
// positions, over two-plane pools small enough to follow by hand. Every
// expected figure is written as the arithmetic that gives it.
//
// S = 1 + H + 2 + Q + L + M + 2 x LUTs + T x (tank + P K) + (seq + 3 P K) + K (1 + P R)
// with H = 2 code bank blocks, Q = M = 0 and, for D up to 512, L = 2 and
// one LUT: S = 9 + T (tank + P K) + (seq + 3 P K) + K (1 + P R).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/capacity_budget.h"
#include "cardsdk/cardsys/lut_zone_maker.h"

namespace plessa {
namespace {

int code_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const CError& error) {
    return error.code();
  }
  return 0;
}

CIniFile budget_settings(const std::wstring& capacity, const std::wstring& tables) {
  return CIniFile::from_text(L"[System]\r\nMMC Card En = 0;\r\n" + tables +
                                 L"Max Rand Wr Tab Blk Cnt = 4; Max Seq Wr Tab Blk Cnt = 8;\r\n"
                                 L"[CPRM]\r\nEnable = 0;\r\n[Capacity]\r\n" + capacity +
                                 L"[LUT Zone]\r\nAuto = 1; SingleDevBusUsed = 1; Ext Interleave Op = 0;\r\n"
                                 L"[SD Card Capacity]\r\n4K 128P = 900 1800 3600 7200 14400 28800;\r\n",
                             L"CommCardSys.ini");
}

const std::wstring kOneToThree = L"Min Rand Wr Tab Count = 1; Max Rand Wr Tab Count = 3;\r\n";

// A two-plane part of 4 KiB pages.
BudgetFlash two_plane_flash(std::uint32_t blocks_per_device, std::uint32_t pages_per_block = 128) {
  return {L"ec d3 55 9a 68 ff", 4, pages_per_block, blocks_per_device, 2, true, false};
}

// One chip whose two planes have `plane_length` free groups each; g counts
// `taken` more good blocks that are already out of the pools.
LayoutBudgetContext two_planes(std::uint32_t plane_length, std::uint32_t taken, BudgetRule rule,
                               std::uint32_t block_kib = 512) {
  LayoutBudgetContext c;
  c.rule = rule;
  c.block_kib = block_kib;
  c.code_bank_blocks = 2;
  c.chips = {0};
  c.plane_lengths[0] = {plane_length, plane_length};
  c.pool_lengths[0] = 2 * plane_length;
  c.good_blocks = 2 * plane_length + taken;
  return c;
}

TEST(MultiPlaneZoneMaker, EachPlaneKeepsItsShareBack) {
  CLUTZoneMaker4MP maker({{0, {10, 7}}, {2, {5, 5}}, {3, {2, 9}}});
  maker.set_withheld(3);
  EXPECT_EQ(maker.free_count(0), 2u * (7 - 3));
  EXPECT_EQ(maker.free_count(2), 2u * (5 - 3));
  EXPECT_EQ(maker.free_count(3), 0u);  // one plane has nothing left
  EXPECT_EQ(maker.free_count(1), 0u);  // absent
  EXPECT_EQ(maker.capacity(), 2u * 4 + 2u * 2);
}

struct LoopCase {
  const char* what;
  BudgetRule rule;
  BudgetFlash flash;
  LayoutBudgetContext context;
  std::wstring capacity;
  std::wstring tables;
  std::optional<std::uint32_t> fixed_random_tank;
  std::optional<std::uint32_t> fixed_seq_tank;
  // Expected figures.
  std::uint32_t data, random_tables, reserve, random_tank, seq_tank, excess;
  std::int64_t system_blocks;
};

TEST(MultiPlaneBudget, TableCountReserveAndSpares) {
  std::vector<LoopCase> cases;
  // g = 240, D = 188. Before the tables are chosen the zones see 2 x (100 - 3)
  // = 194 >= 188, so R = 1 (256 blocks per device). T = 3: D + S = 188 + 9 +
  // 3 x 4 + 8 + (1 + 2) = 220 fits g, but the zones see 2 x (100 - 7) = 186 <
  // 188 and cannot be cut. T = 2: 2 x (100 - 6) = 188, cut; S = 9 + 8 + 8 + 3 = 28.
  // Spares s = 240 - 188 - 28 = 24: tank 2 + min(24 x 85 / 100 / 2 = 10, 4 - 2);
  // seq 24 - 2 x 2 + 2 = 22 > 8, so 8 and E = 14.
  cases.push_back({"cut fails at the maximum", BudgetRule::multi_plane, two_plane_flash(256),
                   two_planes(100, 40, BudgetRule::multi_plane), L"Type = 3; User Blocks = 188;\r\n", kOneToThree,
                   std::nullopt, std::nullopt, 188, 2, 1, 4, 8, 14, 28});
  // 256 pages per block: R follows T. T = 3, R = 3: 2 x (100 - 9) = 182 < 184.
  // T = 2, R = 2: 2 x (100 - 7) = 186 >= 184; S = 9 + 8 + 8 + (1 + 4) = 30.
  // s = 240 - 184 - 30 = 26: 26 x 85 / 100 / 2 = 11, tank 4; seq 26 - 4 + 2 = 24: 8, E = 16.
  cases.push_back({"R = T on large blocks", BudgetRule::multi_plane, two_plane_flash(256, 256),
                   two_planes(100, 40, BudgetRule::multi_plane, 1024), L"Type = 3; User Blocks = 184;\r\n",
                   kOneToThree, std::nullopt, std::nullopt, 184, 2, 2, 4, 8, 16, 30});
  // 1501 blocks per device: R = 3. T = 3: 2 x (100 - 9) = 182 >= 180; S = 9 + 12 + 8 + 7 = 36;
  // 180 + 36 = 216 <= 240. s = 24: tank 4, seq 24 - 6 + 2 = 20: 8, E = 12.
  cases.push_back({"large device reserve", BudgetRule::multi_plane, two_plane_flash(1501),
                   two_planes(100, 40, BudgetRule::multi_plane), L"Type = 3; User Blocks = 180;\r\n", kOneToThree,
                   std::nullopt, std::nullopt, 180, 3, 3, 4, 8, 12, 36});
  // Listed capacity 900 (2048 blocks of 512 KiB = 1 GiB) against zones of
  // 2 x (300 - 3) = 594: no tables, and type 4 fills. g = 640 <= 1024: T = 1,
  // R stays 0. D = 2 x (300 - 4) = 592; S = 9 + 4 + 8 + 1 + 2 (a second LUT) = 24,
  // 592 + 24 <= 640. s = 24: tank 2 + min(24 x 85 / 100 = 20, 2) = 4; seq 24 - 2 + 2 = 24: 8, E = 16.
  cases.push_back({"fill rule on the planes' capacity", BudgetRule::multi_plane, two_plane_flash(2048),
                   two_planes(300, 40, BudgetRule::multi_plane), L"Type = 4;\r\n", kOneToThree, std::nullopt,
                   std::nullopt, 592, 1, 0, 4, 8, 16, 24});
  // Fixed positions, 3 listed blocks per Random Write Table and 4 for the Seq
  // Write Table. T = 2 is kept; R = 0 (256 blocks per device). S = 9 + 2 x (3 + 2)
  // + (4 + 6) + 1 = 30; zones 2 x (100 - 5) = 190 >= 180. s = 240 - 180 - 30 = 30:
  // listed tanks take no share, the Seq Write Table keeps 4 and E = 30 + 2 = 32.
  LayoutBudgetContext fixed = two_planes(100, 40, BudgetRule::fixed_positions);
  cases.push_back({"fixed tanks counted", BudgetRule::fixed_positions, two_plane_flash(256), fixed,
                   L"Type = 3; User Blocks = 180;\r\n", L"Min Rand Wr Tab Count = 1; Max Rand Wr Tab Count = 2;\r\n",
                   3, 4, 180, 2, 0, 3, 4, 32, 30});
  // Fixed positions only on the Seq Write Table: the tables share as usual.
  // S = 9 + 2 x 4 + 10 + 1 = 28; s = 240 - 180 - 28 = 32: 32 x 85 / 100 / 2 = 13, tank 4;
  // E = 32 - 2 x 2 + 2 = 30.
  cases.push_back({"fixed seq only", BudgetRule::fixed_positions, two_plane_flash(256), fixed,
                   L"Type = 3; User Blocks = 180;\r\n", L"Min Rand Wr Tab Count = 1; Max Rand Wr Tab Count = 2;\r\n",
                   std::nullopt, 4, 180, 2, 0, 4, 4, 30, 28});
  // Fixed positions that do not fit: type 4 fills, keeping the tables' count
  // free already above 512 good blocks. g = 600 + 19 = 619; T = 1 (g <= 1024);
  // D = 2 x (300 - 4) = 592, S = 9 + (3 + 2) + 10 + 1 + 2 (a second LUT) = 27:
  // 592 + 27 + 1 = 620 is 1 over, D = 591, then cut to pairs: 590 (592 had
  // the table count been left out). s = 619 - 590 - 27 = 2; E = 2 + 2 = 4.
  cases.push_back({"fixed fill keeps the table count", BudgetRule::fixed_positions, two_plane_flash(2048),
                   two_planes(300, 19, BudgetRule::fixed_positions), L"Type = 4;\r\n", kOneToThree, 3, 4, 590, 1, 0,
                   3, 4, 4, 27});
  for (LoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.context.rule = c.rule;
    c.context.fixed_random_tank = c.fixed_random_tank;
    c.context.fixed_seq_tank = c.fixed_seq_tank;
    CIniFile settings = budget_settings(c.capacity, c.tables);
    const CapacityBudget budget = plan_capacity_budget(settings, c.flash, c.context);
    EXPECT_EQ(budget.layout.data_blocks, c.data);
    EXPECT_EQ(budget.layout.random_tables, c.random_tables);
    EXPECT_EQ(budget.layout.reserve, c.reserve);
    EXPECT_EQ(budget.system_blocks, c.system_blocks);
    EXPECT_EQ(budget.layout.random_tank, c.random_tank);
    EXPECT_EQ(budget.layout.seq_tank, c.seq_tank);
    EXPECT_EQ(budget.layout.excess_spares, c.excess);
    std::uint32_t zoned = 0;
    for (const LayoutZone& zone : budget.layout.zones) zoned += zone.blocks;
    EXPECT_EQ(zoned, c.data);
  }
}

TEST(MultiPlaneBudget, NoRoomIsOutOfValidBlocksUnlessTheTypeFills) {
  // The listed 900 blocks exceed the planes' 594 and type 2 does not fill.
  CIniFile listed = budget_settings(L"Type = 2;\r\n", kOneToThree);
  EXPECT_EQ(code_of([&] {
              plan_capacity_budget(listed, two_plane_flash(2048), two_planes(300, 40, BudgetRule::multi_plane));
            }),
            0x2000003);
  // 190 blocks whose zones cannot be cut at any T from 3 down to 2
  // (2 x (100 - 7) and 2 x (100 - 6) are both short of 190).
  CIniFile narrow = budget_settings(L"Type = 3; User Blocks = 190;\r\n",
                                    L"Min Rand Wr Tab Count = 2; Max Rand Wr Tab Count = 3;\r\n");
  EXPECT_EQ(code_of([&] {
              plan_capacity_budget(narrow, two_plane_flash(256), two_planes(100, 40, BudgetRule::multi_plane));
            }),
            0x2000003);
  // Fixed positions never lower T: where the multi-plane loop settles on
  // T = 1 (2 x (100 - 5) = 190), the same count with T fixed at 3 fails even
  // without a reserve (2 x (100 - 6) = 188).
  CIniFile fixed = budget_settings(L"Type = 3; User Blocks = 190;\r\n", kOneToThree);
  EXPECT_EQ(plan_capacity_budget(fixed, two_plane_flash(256), two_planes(100, 40, BudgetRule::multi_plane))
                .layout.random_tables,
            1u);
  EXPECT_EQ(code_of([&] {
              plan_capacity_budget(fixed, two_plane_flash(256), two_planes(100, 40, BudgetRule::fixed_positions));
            }),
            0x2000003);
}

TEST(MultiPlaneBudget, FixedPositionsWithNoTablesListedFitWithoutFailing) {
  // A card set up without Random Write Tables that fits is not "out of
  // valid blocks": S = 9 + 0 + 8 + 1 = 18, 180 + 18 <= 240.
  CIniFile settings = budget_settings(L"Type = 3; User Blocks = 180;\r\n",
                                      L"Min Rand Wr Tab Count = 0; Max Rand Wr Tab Count = 0;\r\n");
  const CapacityBudget budget =
      plan_capacity_budget(settings, two_plane_flash(256), two_planes(100, 40, BudgetRule::fixed_positions));
  EXPECT_EQ(budget.layout.random_tables, 0u);
  EXPECT_EQ(budget.layout.data_blocks, 180u);
  EXPECT_EQ(budget.system_blocks, 18);
}

}  // namespace
}  // namespace plessa
