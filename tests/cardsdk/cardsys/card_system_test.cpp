// The card system built from a context: the layout decides the capacity the
// registers then describe, whichever layout the flash and settings choose.

#include <gtest/gtest.h>

#include <functional>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/card_system.h"
#include "register_settings_fixture.h"

namespace plessa {
namespace {

// Returns the CError code that the action throws, or 0 if it completes. Exceptions of other types
// propagate.
int code_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const CError& error) {
    return error.code();
  }
  return 0;
}

// Adds the keys the card system step reads to the register settings. "User Blocks" = 200 is what
// the tests later see as 200 data blocks.
CIniFile card_settings() {
  CIniFile settings = test::register_settings();
  const struct {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  } keys[] = {
      {L"System", L"Random Seed", L"7"},           {L"System", L"Min Rand Wr Tab Count", L"1"},
      {L"System", L"Max Rand Wr Tab Count", L"2"}, {L"System", L"Max Rand Wr Tab Blk Cnt", L"4"},
      {L"System", L"Max Seq Wr Tab Blk Cnt", L"8"}, {L"CPRM", L"Enable", L"0"},
      {L"LUT Zone", L"Auto", L"1"},                {L"LUT Zone", L"SingleDevBusUsed", L"1"},
      {L"LUT Zone", L"Ext Interleave Op", L"0"},   {L"Capacity", L"User Blocks", L"200"},
  };
  for (const auto& k : keys) settings.write_string(k.section, k.key, k.value);
  return settings;
}

// The context holds pointers to this Fixture's own flash, map and settings. Tests edit those
// members in place, and the context sees the edits. A copied Fixture would still point at the
// original.
struct Fixture {
  CardFlashDescription flash;
  CFlashBlockMap map;
  CIniFile settings = card_settings();
  CardSystemContext context;

  Fixture() {
    flash.id_text = L"ec d7 98 ca 54 ff";
    flash.maker_code = 0xEC;
    flash.present_chips = {0};
    flash.traits[1] = 1;
    flash.traits[2] = 256;
    flash.traits[3] = 64;
    flash.traits[4] = 2;
    flash.traits[6] = 1;
    // The timing list has 18 entries. Entries 6 and 7 carry the same 58 and 47 that the register
    // test uses.
    flash.timing = {0, 0, 0, 1, 1, 2, 58, 47, 1, 1, 6, 1, 1, 0, 0, 50, 50, 5};
    // The map is shaped once from the traits set above. Tests that change traits later keep this
    // map.
    map = CFlashBlockMap::shaped(flash.geometry(), flash.present_chips);
    settings.write_string(L"Capacity", L"Type", L"3");
    context.flash = &flash;
    context.block_map = &map;
    context.first_table_blocks = {{0, 0}};
    context.second_table_blocks = {{0, 1}};
    context.settings = &settings;
  }
};

TEST(CardSystem, RegistersDescribeTheCapacityTheLayoutDecided) {
  Fixture f;
  const CCardSystem card(f.context);
  // The data block count comes from "User Blocks" in card_settings.
  EXPECT_EQ(card.system_block().budget().data_blocks, 200u);
  EXPECT_EQ(card.budget().layout.data_blocks, 200u);
  // 200 user blocks of 128 KiB each give 200 x 131072 = 26,214,400 bytes, and the root register
  // capacity repeats that value.
  EXPECT_EQ(card.register_inputs().capacity.user_bytes, 200u * 128 * 1024);
  EXPECT_EQ(card.registers().root.capacity, 200u * 128 * 1024);
  EXPECT_EQ(card.register_inputs().capacity.protected_blocks, 0u);
  // The system entry expected is the block given in second_table_blocks.
  EXPECT_EQ(card.system_block().system_entry(), (CChipAndBlock{0, 1}));
  EXPECT_EQ(card.system_block().lut_zones().front().index(), 0u);
}

TEST(CardSystem, MultiPlaneAndFixedLayoutsAreBuilt) {
  Fixture planes;
  planes.flash.traits[5] = 2;
  planes.flash.traits[6] = 2;
  const CCardSystem two_planes(planes.context);
  EXPECT_EQ(two_planes.system_block().budget().data_blocks, 200u);
  // The logical-to-physical table has one entry per data block.
  EXPECT_EQ(two_planes.system_block().logical_to_physical().size(), 200u);
  const auto& data = two_planes.system_block().random_write_data();
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data.front().size(), 2u);
  // The planes alternate in the lowest bit: one data block on each.
  EXPECT_EQ(data.front()[0].block % 2, 0u);
  EXPECT_EQ(data.front()[1].block % 2, 1u);

  Fixture fixed;
  // Setting "Ini System Block" to 1 selects the fixed-position layout, which reads block positions
  // from the settings.
  fixed.settings.write_string(L"System", L"Ini System Block", L"1");
  // The fixed-position layout needs its [Area Sel] keys.
  EXPECT_EQ(code_of([&] { CCardSystem card(fixed.context); }), 0x4000001);
  // All seven [Area Sel] keys are written as 0 first, so the keys exist but none is marked fixed.
  for (const wchar_t* key : {L"Sub System Root Block", L"Secure System Block", L"MKB Block", L"Random Write Table Block",
                             L"Sequential Write Table Block", L"Random Write Table", L"Sequential Write Table"})
    fixed.settings.write_string(L"Area Sel", key, L"0");
  // Only the sub system root is then marked fixed. Its blocks come from [System Block] as
  // chip-block pairs in hex, so "0-0020" becomes chip 0, block 0x20.
  fixed.settings.write_string(L"Area Sel", L"Sub System Root Block", L"1");
  fixed.settings.write_string(L"System Block", L"Sub System Root Block", L"0-0020 0-0021");
  const CCardSystem fixed_card(fixed.context);
  EXPECT_EQ(fixed_card.system_block().sub_system_root()[0], (CChipAndBlock{0, 0x20}));
  EXPECT_EQ(fixed_card.system_block().sub_system_root()[1], (CChipAndBlock{0, 0x21}));
}

// Write tables whose blocks a settings file lists keep those blocks, and the
// budget counts them at the listed lengths, leaving the rest as spares.
TEST(CardSystem, FixedWriteTablesAreCountedAtTheirListedLengths) {
  Fixture fixed;
  fixed.settings.write_string(L"System", L"Ini System Block", L"1");
  for (const wchar_t* key : {L"Sub System Root Block", L"Secure System Block", L"MKB Block", L"Random Write Table Block",
                             L"Sequential Write Table Block", L"Random Write Table", L"Sequential Write Table"})
    fixed.settings.write_string(L"Area Sel", key, L"0");
  fixed.settings.write_string(L"Area Sel", L"Random Write Table Block", L"1");
  fixed.settings.write_string(L"Area Sel", L"Sequential Write Table Block", L"1");
  // The "0-" and "1-" key prefixes fill random write tables 0 and 1, with three blocks each.
  fixed.settings.write_string(L"System Block", L"0-Random Write Table Block", L"0-0030 0-0031 0-0032");
  fixed.settings.write_string(L"System Block", L"1-Random Write Table Block", L"0-0040 0-0041 0-0042");
  fixed.settings.write_string(L"System Block", L"Sequential Write Table Block", L"0-0050 0-0051 0-0052 0-0053");
  const CCardSystem card(fixed.context);
  const CSystemBlock& layout = card.system_block();
  EXPECT_EQ(layout.random_write_tables()[1][2], (CChipAndBlock{0, 0x42}));
  // Slots past a listed table's length are none rather than filled from free blocks.
  EXPECT_EQ(layout.random_write_tables()[1][3], CChipAndBlock::none());
  EXPECT_EQ(layout.seq_write_tables()[3], (CChipAndBlock{0, 0x53}));
  // The sequential table lists four blocks, so slot 4 is the first empty one.
  EXPECT_EQ(layout.seq_write_tables()[4], CChipAndBlock::none());
  const CapacityBudget& budget = card.budget();
  EXPECT_EQ(budget.layout.random_tables, 2u);  // "Max Rand Wr Tab Count", never lowered
  EXPECT_EQ(budget.layout.random_tank, 3u);
  EXPECT_EQ(budget.layout.seq_tank, 4u);
  EXPECT_EQ(budget.layout.reserve, 0u);  // 256 blocks per device
  // One chip, one plane, 200 user blocks (one LUT): S = 1 + H + 2 + L 2 + LUTs 2
  // + T 2 x (3 + 1) + (4 + 3 x 1) + 1 x (1 + 0) = 23 + H.
  EXPECT_EQ(budget.system_blocks, 23 + budget.code_bank_blocks);
  // The listed tables take no share of s = 256 - 200 - S; all of s + 2 stays spare.
  EXPECT_EQ(budget.layout.excess_spares, static_cast<std::uint32_t>(256 - 200 - budget.system_blocks + 2));
}

// Random Write Tables marked fixed on a card set up without any: there is no
// list to take a length from, and a card whose blocks fit is built.
TEST(CardSystem, FixedTablesWithNoTablesAreBuilt) {
  Fixture fixed;
  fixed.settings.write_string(L"System", L"Ini System Block", L"1");
  // Setting both table-count limits to 0 leaves no random write tables, even though their blocks
  // are marked fixed.
  fixed.settings.write_string(L"System", L"Min Rand Wr Tab Count", L"0");
  fixed.settings.write_string(L"System", L"Max Rand Wr Tab Count", L"0");
  for (const wchar_t* key : {L"Sub System Root Block", L"Secure System Block", L"MKB Block", L"Random Write Table Block",
                             L"Sequential Write Table Block", L"Random Write Table", L"Sequential Write Table"})
    fixed.settings.write_string(L"Area Sel", key, L"0");
  fixed.settings.write_string(L"Area Sel", L"Random Write Table Block", L"1");
  const CCardSystem card(fixed.context);
  EXPECT_EQ(card.budget().layout.random_tables, 0u);
  EXPECT_EQ(card.budget().layout.data_blocks, 200u);
  // With no tables, even the first slot stays none, and all 200 data blocks remain.
  EXPECT_EQ(card.system_block().random_write_tables()[0][0], CChipAndBlock::none());
}

TEST(CardSystem, BadContextsAreRefused) {
  Fixture planes;
  planes.flash.traits[6] = 2;  // no program planes
  // This trait setting alone makes construction throw with code -1.
  EXPECT_EQ(code_of([&] { CCardSystem card(planes.context); }), -1);
  Fixture empty;
  // A null settings pointer also makes construction throw with code -1.
  empty.context.settings = nullptr;
  EXPECT_EQ(code_of([&] { CCardSystem card(empty.context); }), -1);
  Fixture inactive;
  // "Inactive Chip" names chip 0, the only present chip, and the build throws 0x5000001.
  inactive.settings.write_string(L"LUT Zone", L"Inactive Chip", L"0");
  EXPECT_EQ(code_of([&] { CCardSystem card(inactive.context); }), 0x5000001);
}

TEST(CardFlashDescription, TakenFromAnIdentifiedFlash) {
  CFlash flash;
  FlashIdRecord record{};
  // Bytes not overwritten keep the 0xFF fill. Only chips 0 and 1 receive the six-byte identifier,
  // and the test expects those two as present.
  record.fill(0xFF);
  const std::uint8_t id[] = {0xEC, 0xD5, 0x14, 0xB6, 0x74, 0xFF};
  for (std::size_t chip = 0; chip < 2; ++chip) std::copy(std::begin(id), std::end(id), record.begin() + chip * 6);
  flash.SetFlashIds(record, 0);
  std::vector<std::wstring> words;
  // Seven leading trait words, then zeros up to 29 words except "128" at index 17, then the part
  // name as the 30th word.
  for (const wchar_t* word : {L"2", L"1", L"4096", L"128", L"4", L"1", L"1"}) words.emplace_back(word);
  while (words.size() < 29) words.emplace_back(words.size() == 17 ? L"128" : L"0");
  words.emplace_back(L"K9GAG08U0M");
  flash.SetTraitWords(words, L"FlashTraits.ini");
  const CardFlashDescription description = describe_flash(flash);
  EXPECT_EQ(description.id_text, L"ec d5 14 b6 74 ff");
  EXPECT_EQ(description.maker_code, 0xEC);
  EXPECT_EQ(description.present_chips, (std::vector<unsigned>{0, 1}));
  EXPECT_FALSE(description.single_bus);
  EXPECT_FALSE(description.mode_flag);
  EXPECT_EQ(description.block_kib(), 512u);
  EXPECT_EQ(description.blocks_per_device(), 4096u);
  EXPECT_EQ(description.planes(), 1u);
  EXPECT_EQ(description.timing[6], 58u);
  EXPECT_EQ(description.timing[17], 5u);
  EXPECT_EQ(description.register_figures().chip_count, 2u);
  EXPECT_TRUE(single_bus_of({0, 2}));
  EXPECT_FALSE(single_bus_of({2, 3}));
}

}  // namespace
}  // namespace plessa
