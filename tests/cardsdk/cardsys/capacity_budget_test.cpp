// The capacity budget and the zone cut, over counts small enough to follow
// by hand.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/budget_figures.h"
#include "cardsdk/cardsys/capacity_budget.h"
#include "cardsdk/cardsys/capacity_count.h"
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

TEST(BudgetFigures, ReserveAndModeFlagTablesAtTheirBounds) {
  struct Case {
    std::int64_t good;
    bool mode;
    std::int64_t reserve;
    std::int64_t tables;  // the mode-flag default
  };
  const Case cases[] = {
      {1000, true, 0, 3},  {1001, true, 0, 4},  {1024, true, 0, 4}, {1025, true, 2, 6}, {2048, true, 2, 6},
      {2049, true, 3, 7},  {4096, true, 3, 7},  {4097, true, 8, 8}, {1500, false, 0, 6}, {1501, false, 3, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reserve_blocks(c.good, c.mode), c.reserve) << c.good;
    if (c.mode) {
      EXPECT_EQ(mode_flag_tables(c.good), c.tables) << c.good;
    }
  }
}

TEST(BudgetFigures, LutsAndSystemBlocks) {
  EXPECT_EQ(lut_count(300), 1);
  EXPECT_EQ(lut_root_count(300), 2);
  EXPECT_EQ(lut_count(513), 2);
  EXPECT_EQ(lut_root_count(64 * 512), 2);
  EXPECT_EQ(lut_root_count(64 * 512 + 1), 4);
  // 1 + H 2 + 2 + Q 2 + L 2 + M 5 + LUT 2 + T 3 x (2 + 2) + (2 + 3 x 2) + 2 x (1 + 3)
  const SystemBlockCounts counts{2, 5, 1, 2, 3};
  EXPECT_EQ(system_block_count(counts, 300, 3), 1 + 2 + 2 + 2 + 2 + 5 + 2 + 12 + 8 + 8);
  // Without content-protection blocks there are no Secure System blocks either.
  EXPECT_EQ(system_block_count({2, 0, 1, 2, 3}, 300, 3), 1 + 2 + 2 + 0 + 2 + 0 + 2 + 12 + 8 + 8);
}

TEST(BudgetFigures, ProtectedBlocksByCapacityAndBus) {
  struct Case {
    std::int64_t data;
    std::uint32_t block_kib;
    bool single_bus;
    std::int64_t blocks;
  };
  const Case cases[] = {
      {32, 256, true, 1},     // 8 MiB: 160 sectors in one 512-sector block
      {32, 256, false, 2},    // the same in pairs of blocks
      {36, 256, true, 1},     // 9 MiB: 320 sectors
      {4096, 256, true, 40},  // 1 GiB: 20480 sectors
      {4100, 256, true, 80},  // just above: 40960 sectors
      {4100, 256, false, 80},
      {1 << 20, 256, true, 512},  // 256 GiB: 262144 sectors
  };
  for (const Case& c : cases)
    EXPECT_EQ(protected_block_count(c.data, c.block_kib, 1, c.single_bus), c.blocks) << c.data;
}

TEST(CapacityCount, GeometryKeysUnitsAndIndexes) {
  EXPECT_EQ(capacity_geometry_key(4, 128), L"4K 128P");
  EXPECT_EQ(capacity_geometry_key(16, 64), std::nullopt);
  EXPECT_EQ(capacity_unit_bytes(L"2K 64P"), 1ull << 27);
  EXPECT_EQ(capacity_unit_bytes(L"4K 192P"), 1ull << 31);
  struct Case {
    std::uint64_t units_x4;  // raw size in quarters of a unit
    std::size_t index;
  };
  const Case cases[] = {{4, 0}, {7, 0}, {8, 1}, {16, 2}, {128, 5}, {255, 5}, {256, 0}, {1024, 0}};
  for (const Case& c : cases) EXPECT_EQ(capacity_list_index(c.units_x4 << 28, 1ull << 30), c.index) << c.units_x4;
  EXPECT_EQ(code_of([] { capacity_list_index((1ull << 30) - 1, 1ull << 30); }), 0x2000003);
}

TEST(CapacityCount, FixedPartsOnlyWithOneChip) {
  EXPECT_EQ(fixed_part_capacity({L"98 d3 84 32 72 ff", 4, 128, 4096, 1}), 948u);
  EXPECT_EQ(fixed_part_capacity({L"45 d3 84 32 72 55", 4, 128, 4096, 1}), 943u);
  EXPECT_EQ(fixed_part_capacity({L"98 d3 84 32 72 ff", 4, 128, 4096, 2}), std::nullopt);
  EXPECT_EQ(fixed_part_capacity({L"ec d7 98 ca 54 ff", 4, 128, 4096, 1}), std::nullopt);
}

TEST(ZoneCut, FlagsBySettingsBusAndChips) {
  struct Case {
    bool single_bus, mode, single_used, interleave;
    std::size_t chips;
    bool single, pairing;
  };
  const Case cases[] = {
      {false, false, false, true, 2, false, false},  // single clear: no pairing
      {true, false, false, false, 2, true, false},
      {true, false, false, true, 1, true, false},
      {true, false, false, true, 4, false, false},
      {true, false, false, true, 2, false, true},
      {false, true, false, true, 3, false, true},  // the mode flag sets single first
  };
  for (const Case& c : cases) {
    const ZoneCutFlags flags = zone_cut_flags(c.single_bus, c.mode, c.single_used, c.interleave, c.chips);
    EXPECT_EQ(flags.single, c.single);
    EXPECT_EQ(flags.pairing, c.pairing);
  }
}

std::vector<LayoutZone> cut(std::map<unsigned, std::uint32_t> pools, std::uint32_t blocks, ZoneCutFlags flags) {
  return CLUTZoneMaker4SP(std::move(pools)).cut(blocks, flags);
}

TEST(ZoneCut, MixedTypesAreRedoneWithOneChipZones) {
  const auto zones = cut({{0, 900}, {1, 500}}, 1200, {false, false});
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].type, 1u);
  EXPECT_EQ(zones[0].chips, (std::vector<unsigned>{0}));
  EXPECT_EQ(zones[0].blocks, 900u);
  EXPECT_EQ(zones[1].chips, (std::vector<unsigned>{1}));
  EXPECT_EQ(zones[1].blocks, 300u);
}

TEST(ZoneCut, PairsAndPairing) {
  auto zones = cut({{0, 900}, {1, 900}}, 1200, {false, false});
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].type, 2u);
  EXPECT_EQ(zones[0].blocks, 1200u);
  // Pairing takes the two lowest chips with blocks left, evenly.
  zones = cut({{1, 300}, {2, 700}, {3, 700}}, 600, {false, true});
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].chips, (std::vector<unsigned>{1, 2}));
  // An odd count: the last block cannot be shared, so the pairs become one-chip zones.
  zones = cut({{0, 900}, {1, 900}}, 1201, {false, false});
  EXPECT_EQ(zones.size(), 2u);
  for (const auto& zone : zones) EXPECT_EQ(zone.type, 1u);
}

TEST(ZoneCut, WithheldBlocksAndFailures) {
  CLUTZoneMaker4SP maker({{0, 100}, {2, 50}});
  maker.set_withheld(60);
  EXPECT_EQ(maker.free_count(0), 40u);
  EXPECT_EQ(maker.free_count(2), 0u);
  EXPECT_EQ(maker.capacity(), 40u);
  EXPECT_EQ(code_of([&] { maker.cut(41, {true, false}); }), 0x2000009);
  EXPECT_EQ(maker.cut(40, {true, false}).size(), 1u);
}

TEST(FileSystemZone, AreaByCapacity) {
  struct Case {
    std::uint32_t data;
    unsigned zone0_type;
    std::uint32_t blocks;
  };
  const Case cases[] = {
      {8191, 1, 4},    // 2047 MiB: 1024 KiB
      {8192, 1, 33},   // exactly 2048 MiB: 8193 KiB
      {8192, 2, 34},   // in whole pairs
      {32768, 1, 49},  // 8 GiB: 12289 KiB
  };
  for (const Case& c : cases) EXPECT_EQ(file_system_block_count(c.data, 256, 1, c.zone0_type), c.blocks) << c.data;
}

TEST(FileSystemZone, PutInFrontOfZoneZero) {
  const std::vector<LayoutZone> zones{{2, {0, 1}, 100}, {1, {0}, 10}};
  const auto split = with_file_system_zone(zones, 4);
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0].blocks, 4u);
  EXPECT_EQ(split[0].chips, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(split[1].blocks, 96u);
  EXPECT_EQ(code_of([&] { with_file_system_zone(zones, 100); }), 0x2000009);
  EXPECT_EQ(code_of([&] { with_file_system_zone({{1, {0}, 3}}, 4); }), 0x2000009);
  const std::vector<LayoutZone> seven(7, LayoutZone{1, {0}, 10});
  EXPECT_EQ(code_of([&] { with_file_system_zone(seven, 4); }), 0x2000009);
  EXPECT_EQ(with_file_system_zone(std::vector<LayoutZone>(6, LayoutZone{1, {0}, 10}), 4).size(), 7u);
}

// Settings of a budget test; `extra` overrides keys as "[Section]\r\nKey = v;".
CIniFile budget_settings(const std::wstring& system, const std::wstring& capacity, const std::wstring& zones) {
  return CIniFile::from_text(L"[System]\r\nMMC Card En = 0;\r\n" + system +
                                 L"[CPRM]\r\nEnable = 0;\r\n[Capacity]\r\n" + capacity +
                                 L"[File System]\r\nType = 0;\r\n"
                                 L"[LUT Zone]\r\nSingleDevBusUsed = 1; Ext Interleave Op = 0;\r\n" + zones +
                                 L"[SD Card Capacity]\r\n4K 128P = 900 1800 3600 7200 14400 28800;\r\n",
                             L"CommCardSys.ini");
}

const std::wstring kTables = L"Min Rand Wr Tab Count = 1; Max Rand Wr Tab Count = 3;\r\n"
                             L"Max Rand Wr Tab Blk Cnt = 4; Max Seq Wr Tab Blk Cnt = 8;\r\n";

BudgetFlash flash_4k128(std::uint32_t blocks) { return {L"ec d7 98 ca 54 ff", 4, 128, blocks, 1, true, false}; }

LayoutBudgetContext context(std::map<unsigned, std::uint32_t> pools, std::uint32_t fixed = 4) {
  LayoutBudgetContext c;
  c.block_kib = 512;
  c.code_bank_blocks = 2;
  for (const auto& [chip, length] : pools) {
    c.chips.push_back(chip);
    c.good_blocks += length;
  }
  c.good_blocks += fixed;
  c.pool_lengths = std::move(pools);
  return c;
}

TEST(CapacityBudget, ListedCountTablesSparesAndZones) {
  // 1024 blocks of 512 KiB on one chip = 512 MiB raw: below 1 GiB.
  CIniFile settings = budget_settings(kTables, L"Type = 2;\r\n", L"Auto = 1;\r\n");
  EXPECT_EQ(code_of([&] { plan_capacity_budget(settings, flash_4k128(1024), context({{0, 1020}})); }), 0x2000003);
  // 2048 blocks = 1 GiB: entry 0, 900 blocks; g = 2044.
  const CapacityBudget budget = plan_capacity_budget(settings, flash_4k128(2048), context({{0, 2040}}));
  EXPECT_EQ(budget.layout.data_blocks, 900u);
  EXPECT_EQ(budget.layout.random_tables, 3u);
  EXPECT_EQ(budget.layout.reserve, 3u);
  // S = 1 + 2 + 2 + 0 + 2 + 0 + 4 + 3 x 3 + 5 + 1 x 4 = 29; spares 2044 - 900 - 29 = 1115.
  EXPECT_EQ(budget.system_blocks, 29);
  EXPECT_EQ(budget.layout.random_tank, 4u);
  EXPECT_EQ(budget.layout.seq_tank, 8u);
  EXPECT_EQ(budget.layout.excess_spares, 1115u - 6u + 2u - 8u);
  EXPECT_EQ(budget.lut_count, 2);
  EXPECT_EQ(budget.lut_root_blocks, 2);
  // 450 MiB of user data: a 1024 KiB file-system zone of 2 blocks.
  ASSERT_EQ(budget.layout.zones.size(), 2u);
  EXPECT_EQ(budget.layout.zones[0].blocks, 2u);
  EXPECT_EQ(budget.layout.zones[1].blocks, 898u);
  EXPECT_EQ(budget.layout.file_system_blocks, 2u);
  EXPECT_EQ(budget.layout.protected_blocks, 0u);  // content protection off
}

TEST(CapacityBudget, NoTablesKeepsTheFixedTank) {
  CIniFile settings = budget_settings(L"Min Rand Wr Tab Count = 0; Max Rand Wr Tab Count = 0;\r\n"
                                      L"Max Rand Wr Tab Blk Cnt = 4; Max Seq Wr Tab Blk Cnt = 20;\r\n",
                                      L"Type = 3; User Blocks = 901;\r\n", L"Auto = 1;\r\n");
  const CapacityBudget budget = plan_capacity_budget(settings, flash_4k128(1024), context({{0, 1000}}));
  EXPECT_EQ(budget.layout.random_tables, 0u);
  EXPECT_EQ(budget.layout.random_tank, 2u);
  EXPECT_EQ(budget.layout.data_blocks, 901u);  // one chip: any count
  EXPECT_EQ(budget.layout.seq_tank, 20u);
}

TEST(CapacityBudget, ManualZonesCountProtectedBlocksButZonesAreCut) {
  CIniFile settings = budget_settings(kTables, L"Type = 2;\r\n",
                                      L"Auto = 0; Zone Count = 2; Zone 0 = 600 1 0 255; Zone 1 = 300 1 1 255;\r\n");
  const CapacityBudget budget = plan_capacity_budget(settings, flash_4k128(1024), context({{0, 600}, {1, 400}}));
  EXPECT_EQ(budget.layout.data_blocks, 900u);
  EXPECT_EQ(budget.layout.protected_blocks, protected_block_count(900, 512, 1, true));
  // Withheld per chip: T 3 + 3 + R 0 = 6; free 594 and 394. One-chip zones.
  ASSERT_EQ(budget.layout.zones.size(), 3u);
  EXPECT_EQ(budget.layout.zones[1].blocks + budget.layout.zones[0].blocks, 594u);
  EXPECT_EQ(budget.layout.zones[2].blocks, 306u);
  EXPECT_EQ(budget.layout.zones[2].chips, (std::vector<unsigned>{1}));
}

TEST(CapacityBudget, TooManyBlocksFailOrFallBackToTheFillRule) {
  const std::wstring tables = L"Min Rand Wr Tab Count = 2; Max Rand Wr Tab Count = 3;\r\n"
                              L"Max Rand Wr Tab Blk Cnt = 4; Max Seq Wr Tab Blk Cnt = 8;\r\n";
  CIniFile fails = budget_settings(tables, L"Type = 3; User Blocks = 1000;\r\n", L"Auto = 1;\r\n");
  EXPECT_EQ(code_of([&] { plan_capacity_budget(fails, flash_4k128(1024), context({{0, 1000}})); }), 0x2000003);
  // The listed 900 blocks do not fit 800 free ones; type 4 fills what there is.
  CIniFile falls_back = budget_settings(tables, L"Type = 4;\r\n", L"Auto = 1;\r\n");
  const CapacityBudget budget = plan_capacity_budget(falls_back, flash_4k128(2048), context({{0, 800}}));
  EXPECT_EQ(budget.layout.random_tables, 2u);  // g <= 1024: the minimum
  // Zone capacity 800 - (2 + 3) = 795, less the excess over g = 804 (S = 23).
  EXPECT_EQ(budget.layout.data_blocks, 781u);
  EXPECT_EQ(budget.system_blocks, 23);
}

TEST(CapacityBudget, FillRuleWithTooFewBlocksIsOutOfValidBlocks) {
  CIniFile settings = budget_settings(kTables, L"Type = 4; User Blocks = 0;\r\n", L"Auto = 1;\r\n");
  // Twenty good blocks cannot even hold the system blocks: D would go negative.
  EXPECT_EQ(code_of([&] { plan_capacity_budget(settings, flash_4k128(1024), context({{0, 16}})); }), 0x2000003);
}

TEST(CapacityBudget, ContentProtectionAndModeFlag) {
  // Content protection adds the protected blocks to the counted user blocks.
  CIniFile protection = budget_settings(kTables, L"Type = 3; User Blocks = 800;\r\n", L"Auto = 1;\r\n");
  protection.write_string(L"CPRM", L"Enable", L"1");
  LayoutBudgetContext with_blocks = context({{0, 1000}});
  with_blocks.content_protection_blocks = 3;
  CapacityBudget budget = plan_capacity_budget(protection, flash_4k128(1024), with_blocks);
  EXPECT_EQ(budget.layout.protected_blocks, 10u);  // 400 MiB: 10240 sectors
  EXPECT_EQ(budget.layout.data_blocks, 810u);
  EXPECT_EQ(budget.system_blocks, 31);  // Secure System blocks counted with the three
  // The fill rule refuses a card whose protected area would take all of it.
  protection.write_string(L"Capacity", L"Type", L"4");
  // (The listed 900 blocks do not fit, so type 4 fills: one free block, one protected.)
  EXPECT_EQ(code_of([&] { plan_capacity_budget(protection, flash_4k128(2048), context({{0, 5}}, 1000)); }),
            0x2000003);
  protection.write_string(L"CPRM", L"Enable", L"0");
  // Without protection the one block is planned, but its file-system zone
  // (two blocks) would leave zone 0 nothing.
  EXPECT_EQ(code_of([&] { plan_capacity_budget(protection, flash_4k128(2048), context({{0, 5}}, 1000)); }),
            0x2000009);

  // The mode flag: its own table count (g <= 1000: 3) and no reserve.
  CIniFile mode = budget_settings(kTables, L"Type = 4;\r\n", L"Auto = 1;\r\n");
  BudgetFlash flash = flash_4k128(2048);
  flash.mode_flag = true;
  budget = plan_capacity_budget(mode, flash, context({{0, 900}}));
  EXPECT_EQ(budget.layout.random_tables, 3u);
  EXPECT_EQ(budget.layout.reserve, 0u);
  EXPECT_EQ(budget.layout.data_blocks, 878u);
}

TEST(CapacityBudget, MissingKeyIsTheSettingsError) {
  CIniFile settings = CIniFile::from_text(L"[System]\r\nMMC Card En = 0;\r\n", L"CommCardSys.ini");
  EXPECT_EQ(code_of([&] { plan_capacity_budget(settings, flash_4k128(1024), context({{0, 1000}})); }) >> 24, 4);
}

}  // namespace
}  // namespace plessa
