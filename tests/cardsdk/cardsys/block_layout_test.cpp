// The single-plane block layout planned offline over small block maps.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/chip_and_block.h"
#include "cardsdk/cardsys/code_bank_plan.h"
#include "cardsdk/cardsys/ext_udz_setting.h"
#include "cardsdk/cardsys/layout_choice.h"
#include "cardsdk/cardsys/layout_settings.h"
#include "cardsdk/cardsys/single_plane_op_block.h"
#include "cardsdk/cardsys/single_plane_pools.h"

namespace plessa {
namespace {

// Runs the action and returns the code of any CError it throws, or 0 when it returns normally;
// other exceptions pass through.
int code_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const CError& error) {
    return error.code();
  }
  return 0;
}

TEST(ChipAndBlock, BytesAndText) {
  struct Case {
    CChipAndBlock address;
    std::array<std::uint8_t, 3> bytes;
    const char* text;
  };
  // Bytes are the chip then the block, high byte first. Text is the chip in hex, a dash, then the
  // block as four hex digits. none() is all 0xff and prints as ff-ffff.
  const Case cases[] = {
      {{0, 0x01a0}, {0x00, 0x01, 0xa0}, "0-01a0"},
      {{3, 0xbeef}, {0x03, 0xbe, 0xef}, "3-beef"},
      {CChipAndBlock::none(), {0xff, 0xff, 0xff}, "ff-ffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.address.bytes(), c.bytes);
    EXPECT_EQ(c.address.text(), c.text);
    EXPECT_EQ(CChipAndBlock::from_bytes(c.bytes), c.address);
  }
  EXPECT_TRUE(CChipAndBlock{}.is_none());
  const std::uint8_t short_bytes[2] = {0, 1};
  // A two-byte input fails with code -1; a default-constructed address is none.
  EXPECT_EQ(code_of([&] { CChipAndBlock::from_bytes(short_bytes); }), -1);
}

// A nonzero first field picks the ini-fixed layout regardless of the rest, and one plane picks
// single-plane. With two planes, only 1 in both last fields gives the ordered multi-plane layout.
TEST(LayoutChoice, ByIniPlanesAndTraits) {
  EXPECT_EQ(choose_layout({1, 4, 1, 1}), LayoutKind::ini_fixed);
  EXPECT_EQ(choose_layout({0, 1, 1, 1}), LayoutKind::single_plane);
  EXPECT_EQ(choose_layout({0, 2, 1, 1}), LayoutKind::ordered_multi_plane);
  EXPECT_EQ(choose_layout({0, 2, 1, 2}), LayoutKind::multi_plane);
  EXPECT_EQ(choose_layout({0, 2, 0, 1}), LayoutKind::multi_plane);
}

TEST(ExtUDZSetting, SinglePlaneValues) {
  // For the first argument 2 the last field is 2 and the first 1024; the one-active-chip layout
  // below gets 1 and 512.
  EXPECT_EQ(CExtUDZSetting::single_plane(2, 256), (CExtUDZSetting{1024, 0, 0, 2}));
}

// Only the block and die counts vary in these tests; the last two arguments stay 64 and 4.
FlashBlockGeometry small_geometry(std::uint32_t blocks = 64, std::uint32_t dies = 1) {
  return FlashBlockGeometry(blocks, dies, 64, 4);
}

TEST(SinglePlanePools, SystemBlocksFromTheLongestListLowerChipOnATie) {
  // 500 and 700 free blocks: chip 1 serves until both hold 500, then they alternate.
  const std::vector<unsigned> chips{0, 1};
  // std::nullopt leaves each chip's list in block order; a seed shuffles it.
  auto pools = SinglePlanePools::build(small_geometry(1024), chips, std::nullopt);
  // Taking blocks 0-523 and 0-323 leaves 500 and 700 of 1024 free.
  for (std::uint16_t block = 0; block < 524; ++block) pools.take_block(0, block);
  for (std::uint16_t block = 0; block < 324; ++block) pools.take_block(1, block);
  // Each take comes from the front of the list, so after the tie chip 0 gives its lowest free
  // block, 524.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(pools.create_system_block().chip, 1);
  EXPECT_EQ(pools.create_system_block(), (CChipAndBlock{0, 524}));
  EXPECT_EQ(pools.create_system_block(), (CChipAndBlock{1, 524}));
  EXPECT_EQ(pools.create_system_block(), (CChipAndBlock{0, 525}));
}

TEST(SinglePlanePools, Errors) {
  const std::vector<unsigned> chips{2};
  // One chip, number 2, with two blocks. Chip 0 is absent, so a user block fails with 0x2000006
  // and a taken block with 0x2000007.
  auto pools = SinglePlanePools::build(small_geometry(2), chips, std::nullopt);
  EXPECT_EQ(code_of([&] { pools.take_user_data_block(0); }), 0x2000006);
  EXPECT_EQ(code_of([&] { pools.take_block(0, 0); }), 0x2000007);
  // The user block is block 0, so taking it again fails. The system block is the remaining block
  // 1, after which both pools are empty.
  EXPECT_EQ(pools.take_user_data_block(2), 0);
  EXPECT_EQ(code_of([&] { pools.take_block(2, 0); }), 0x2000007);
  EXPECT_EQ(pools.create_system_block(), (CChipAndBlock{2, 1}));
  EXPECT_EQ(code_of([&] { pools.create_system_block(); }), 0x2000005);
  EXPECT_EQ(code_of([&] { pools.take_user_data_block(2); }), 0x2000006);
}

TEST(SinglePlanePools, DieGapNumbersAreNoBlocksAndShuffleKeepsTheSet) {
  // 3 dies of 100 blocks in a 512 address space: stride 170.
  const std::vector<unsigned> chips{0};
  const auto geometry = small_geometry(300, 3);
  auto pools = SinglePlanePools::build(geometry, chips, std::nullopt);
  const auto& list = pools.lists().at(0);
  // Only the 300 real blocks are listed. Die 1 starts at 170, so index 100 holds 170 and the gap
  // number 100 cannot be taken.
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list[99], 99);
  EXPECT_EQ(list[100], 170);
  EXPECT_EQ(code_of([&] { pools.take_block(0, 100); }), 0x2000007);
  auto shuffled = SinglePlanePools::build(geometry, chips, 1234u);
  const auto& mixed = shuffled.lists().at(0);
  // A seed changes the order but not the members.
  EXPECT_NE(std::vector<std::uint16_t>(mixed.begin(), mixed.end()), std::vector<std::uint16_t>(list.begin(), list.end()));
  EXPECT_EQ(std::set<std::uint16_t>(mixed.begin(), mixed.end()), std::set<std::uint16_t>(list.begin(), list.end()));
}

// With the first field set or the second nonzero the shape is four unflagged banks; otherwise the
// third field gives two. When the fifth field is 1, the ID text decides: ending ff gives two
// unless the fourth field is set, and ending 00 gives one flagged bank.
TEST(CodeBankShape, ByDebugPageMapAndGroupPageA) {
  EXPECT_EQ(choose_code_bank_shape({true, 0, false, false, 0, ""}), (CodeBankShape{4, false}));
  EXPECT_EQ(choose_code_bank_shape({false, 1, false, false, 0, ""}), (CodeBankShape{4, false}));
  EXPECT_EQ(choose_code_bank_shape({false, 0, true, false, 0, ""}), (CodeBankShape{2, false}));
  EXPECT_EQ(choose_code_bank_shape({false, 0, false, false, 1, "ec d7 98 ca 54 ff"}), (CodeBankShape{2, false}));
  EXPECT_EQ(choose_code_bank_shape({false, 0, false, true, 1, "ec d7 98 ca 54 ff"}), (CodeBankShape{1, true}));
  EXPECT_EQ(choose_code_bank_shape({false, 0, false, false, 1, "ec d7 98 ca 54 00"}), (CodeBankShape{1, true}));
}

TEST(CodeBankPlan, OneChipPackedSkipsBadTableAndEntryBlocks) {
  const std::vector<unsigned> chips{0};
  auto map = CFlashBlockMap::shaped(small_geometry(), chips);
  map.chip(0).mark_bad(3);
  // The search starts past the given table block 0-2. Block 3 is bad and block 4 is an entry
  // block, so copy 0 gets 5 and copy 1 gets 6. The one-bank shape leaves slot 1 none.
  CodeBankPlanInputs inputs{&map, chips, 0, {0, 2}, {{0, 4}}, {1, true}};
  const CodeBankPlan plan = plan_code_banks(inputs);
  EXPECT_EQ(plan.banks[0][0], (CChipAndBlock{0, 5}));
  EXPECT_EQ(plan.banks[1][0], (CChipAndBlock{0, 6}));
  EXPECT_TRUE(plan.banks[0][1].is_none());
  EXPECT_EQ(plan.block_count(), 2u);
}

TEST(CodeBankPlan, SeveralChipsCycleAndCopyOneFollowsCopyZero) {
  const std::vector<unsigned> chips{0, 2};
  auto map = CFlashBlockMap::shaped(small_geometry(), chips);
  CodeBankPlanInputs inputs{&map, chips, 0, {0, 1}, {}, {4, false}};
  const CodeBankPlan plan = plan_code_banks(inputs);
  // Banks alternate chips and climb from block 2. Copy 1 resumes where copy 0 stopped, at block 4.
  EXPECT_EQ(plan.banks[0], (std::array<CChipAndBlock, 4>{{{0, 2}, {2, 2}, {0, 3}, {2, 3}}}));
  EXPECT_EQ(plan.banks[1], (std::array<CChipAndBlock, 4>{{{0, 4}, {2, 4}, {0, 5}, {2, 5}}}));
  EXPECT_EQ(plan.block_count(), 8u);
}

TEST(CodeBankPlan, SpillsToTheNextChipThenFails) {
  const std::vector<unsigned> chips{0, 1};
  // Four blocks per chip.
  auto map = CFlashBlockMap::shaped(small_geometry(4), chips);
  map.chip(0).mark_bad(3);
  CodeBankPlanInputs inputs{&map, chips, 0, {0, 1}, {}, {4, false}};
  // chip 0 has block 2 only; chip 1 blocks 2 and 3 -> three banks, the fourth fails.
  EXPECT_EQ(code_of([&] { plan_code_banks(inputs); }), 0x2000002);
  inputs.shape = {1, true};
  const CodeBankPlan plan = plan_code_banks(inputs);
  EXPECT_EQ(plan.banks[0][0], (CChipAndBlock{0, 2}));
  // Copy 1 goes to copy 0's chip, finds nothing left there and moves to chip 1.
  EXPECT_EQ(plan.banks[1][0], (CChipAndBlock{1, 2}));
}

TEST(ContentProtection, BlockCountAndLutRoots) {
  // 3 KiB + 1 byte -> 4 KiB; b = 256: ceil(4/256) + 1 + 1 + 1.
  EXPECT_EQ(content_protection_block_count({3073, 0, 0}, 256), 4u);
  // pieces past 7 are not counted; b = 16: ceil(16/16) + 31 + 1 + 4.
  EXPECT_EQ(content_protection_block_count({8192, 8192, 0, 0, 0, 0, 0, 0, 999999}, 16), 37u);
  // Roots come in pairs: 2 up to 512 x 64 data blocks, 4 from one more.
  EXPECT_EQ(lut_root_block_count(300), 2u);
  EXPECT_EQ(lut_root_block_count(512 * 64), 2u);
  EXPECT_EQ(lut_root_block_count(512 * 64 + 1), 4u);
}

// Two chips of 1024 blocks each. The budget callback stores the context it receives in seen, and
// it returns budget by value at call time, so a test can change budget before building the layout.
struct LayoutFixture : ::testing::Test {
  std::vector<unsigned> chips{0, 1};
  CFlashBlockMap map = CFlashBlockMap::shaped(small_geometry(1024), chips);
  // The last field is the zone list: one zone of type 2 over chips 0 and 1 holding all 300 data
  // blocks.
  LayoutBudget budget{300, 2, 2, 3, 1, 2, 0, 100, {{2, {0, 1}, 300}}};
  SinglePlaneInputs inputs() {
    SinglePlaneInputs in;
    in.block_map = &map;
    in.present_chips = chips;
    in.first_table_blocks = {{0, 0}, {1, 0}};
    in.second_table_blocks = {{0, 1}, {1, 1}};
    in.block_kib = 256;
    in.budget = [this](const LayoutBudgetContext& context) {
      seen = context;
      return budget;
    };
    return in;
  }
  LayoutBudgetContext seen;
};

// Collects every block that any role uses, skipping none addresses. Comparing insertions with the
// set size catches a block used twice.
std::set<std::pair<unsigned, unsigned>> used_blocks(const CSystemBlock& layout) {
  std::set<std::pair<unsigned, unsigned>> used;
  std::size_t count = 0;
  auto add = [&](const CChipAndBlock& address) {
    if (address.is_none()) return;
    used.insert({address.chip, address.block});
    ++count;
  };
  add(layout.system_entry());
  for (const auto& a : layout.sub_system_root()) add(a);
  for (const auto& a : layout.lut_root()) add(a);
  for (const auto& a : layout.lut_blocks()) add(a);
  for (const auto& row : layout.random_write_tables())
    for (const auto& a : row) add(a);
  for (const auto& table : layout.random_write_data())
    for (const auto& a : table) add(a);
  for (const auto& a : layout.seq_write_tables()) add(a);
  for (const auto& copy : layout.bank_code())
    for (const auto& a : copy) add(a);
  EXPECT_EQ(used.size(), count) << "a block serves twice";
  return used;
}

TEST_F(LayoutFixture, PlansEveryRoleWithoutReusingABlock) {
  // Block 7 of chip 1 is bad.
  map.chip(1).mark_bad(7);
  const CSinglePlaneOpBlock layout(inputs());
  // 2 x 1024 minus the one bad block gives 2047; table blocks still count as good.
  EXPECT_EQ(seen.good_blocks, 2047u);
  EXPECT_EQ(seen.code_bank_blocks, 2u);
  EXPECT_EQ(seen.content_protection_blocks, 0u);
  // The entry takes 0-1, the address also given as chip 0's second table block, and image()
  // reports the same block.
  EXPECT_EQ(layout.system_entry(), (CChipAndBlock{0, 1}));
  EXPECT_EQ(layout.image(), layout.system_entry());
  // The two bank copies follow the entry directly, at 0-2 and 0-3.
  EXPECT_EQ(layout.bank_code()[0][0], (CChipAndBlock{0, 2}));
  EXPECT_EQ(layout.bank_code()[1][0], (CChipAndBlock{0, 3}));
  // 300 data blocks need one LUT, held in two blocks.
  EXPECT_EQ(layout.lut_count(), 1u);
  EXPECT_EQ(layout.lut_blocks().size(), 2u);
  // Only planned slots are filled: two LUT roots, a 2 x 2 grid of random-write tables and three
  // sequential tables. Later slots stay none.
  EXPECT_FALSE(layout.lut_root()[1].is_none());
  EXPECT_TRUE(layout.lut_root()[2].is_none());
  EXPECT_FALSE(layout.random_write_tables()[1][1].is_none());
  EXPECT_TRUE(layout.random_write_tables()[1][2].is_none());
  EXPECT_TRUE(layout.random_write_tables()[2][0].is_none());
  EXPECT_FALSE(layout.seq_write_tables()[2].is_none());
  EXPECT_TRUE(layout.seq_write_tables()[3].is_none());
  // With content protection and mmc both off, neither secure-system nor write-protect records are
  // placed.
  EXPECT_TRUE(layout.secure_system()[0].is_none());
  EXPECT_TRUE(layout.wp_info()[0].is_none());
  // 300 data blocks of 256 KiB each.
  EXPECT_EQ(layout.user_capacity_bytes(), 300ull * 256 * 1024);
  EXPECT_EQ(layout.ext_udz()[0], (CExtUDZSetting{1024, 0, 0, 2}));
  EXPECT_EQ(layout.active_chips(), (std::vector<unsigned>{0, 1}));
  // User data: chip 0 starts after its table, entry and bank blocks; the chips alternate.
  ASSERT_EQ(layout.logical_to_physical().size(), 300u);
  // Even logical numbers go to chip 0 and odd ones to chip 1. Chip 0 yields 4, 5, 6 and chip 1
  // yields 1, 2, 3.
  EXPECT_EQ(layout.logical_to_physical()[0], 4);
  EXPECT_EQ(layout.logical_to_physical()[1], 1);
  EXPECT_EQ(layout.logical_to_physical()[4], 6);
  EXPECT_EQ(layout.logical_to_physical()[5], 3);
  // 0xFFFF marks an unassigned entry; of table 0 only the first entry in row 0 is set.
  EXPECT_EQ(layout.seq_write_data()[2][1].size(), 8u);
  EXPECT_NE(layout.seq_write_data()[0][0][0], 0xFFFF);
  EXPECT_EQ(layout.seq_write_data()[0][0][1], 0xFFFF);
  EXPECT_EQ(layout.seq_write_data()[0][2][0], 0xFFFF);
  // Spares: R + E = 3 -> table 0 chips 0 and 1, table 1 chip 0.
  ASSERT_EQ(layout.spare_maps().size(), 2u);
  EXPECT_NE(layout.spare_maps()[0][0][0], 0xFFFF);
  EXPECT_NE(layout.spare_maps()[0][1][0], 0xFFFF);
  EXPECT_NE(layout.spare_maps()[1][0][0], 0xFFFF);
  EXPECT_EQ(layout.spare_maps()[1][1][0], 0xFFFF);
  // Neither the bad block 1-7 nor chip 0's first table block serves any role.
  const auto used = used_blocks(layout);
  EXPECT_EQ(used.count({1, 7}), 0u);
  EXPECT_EQ(used.count({0, 0}), 0u);
  std::set<std::pair<unsigned, unsigned>> data;
  // Pairing logical % 2 with the mapped block gives 300 distinct pairs only if no data block
  // repeats. None of them may also hold a system role or be the bad block.
  for (std::size_t logical = 0; logical < 300; ++logical) {
    data.insert({logical % 2, layout.logical_to_physical()[logical]});
  }
  EXPECT_EQ(data.size(), 300u);
  for (const auto& block : data) EXPECT_EQ(used.count(block), 0u) << block.first << "-" << block.second;
  EXPECT_EQ(data.count({1, 7}), 0u);
}

TEST_F(LayoutFixture, MmcAndContentProtectionRecords) {
  auto in = inputs();
  // A 3073-byte key piece rounds up to 4 KiB and needs four protection blocks.
  in.content_protection = true;
  in.key_piece_bytes = {3073};
  const CSinglePlaneOpBlock sd(in);
  EXPECT_EQ(sd.content_protection_count(), 4u);
  EXPECT_EQ(sd.content_protection().size(), 4u);
  EXPECT_FALSE(sd.secure_system()[1].is_none());
  // With mmc on, no protection blocks or secure-system records are planned, but write-protect info
  // is.
  in.mmc = true;
  const CSinglePlaneOpBlock mmc(in);
  EXPECT_EQ(mmc.content_protection_count(), 0u);
  EXPECT_TRUE(mmc.secure_system()[0].is_none());
  EXPECT_FALSE(mmc.wp_info()[1].is_none());
}

TEST_F(LayoutFixture, Failures) {
  struct Case {
    const char* name;
    std::function<void(SinglePlaneInputs&, LayoutBudget&)> change;
    int code;
  };
  const Case cases[] = {
      {"every chip inactive", [](auto& in, auto&) { in.inactive_chips = {0, 1, 3}; }, 0x5000001},
      {"no second table block", [](auto& in, auto&) { in.second_table_blocks.clear(); }, 0x2000001},
      {"too many LUT Root blocks", [](auto&, auto& b) { b.data_blocks = 512 * 64 * 4 + 1; b.zones[0].blocks = b.data_blocks; }, 0x2000003},
      {"zones do not add up", [](auto&, auto& b) { b.zones[0].blocks = 299; }, 0x2000009},
      {"zone on an inactive chip", [](auto& in, auto&) { in.inactive_chips = {1}; }, 0x2000009},
      {"more data than blocks", [](auto&, auto& b) { b.data_blocks = 2100; b.zones[0].blocks = 2100; }, 0x2000006},
      {"more tables than records", [](auto&, auto& b) { b.random_tables = 9; }, 0x2000003},
  };
  // Each case edits a fresh inputs copy and the shared budget. The budget is read during
  // construction and restored afterwards, so cases do not leak into each other.
  for (const Case& c : cases) {
    auto in = inputs();
    const LayoutBudget saved = budget;
    c.change(in, budget);
    EXPECT_EQ(code_of([&] { CSinglePlaneOpBlock layout(in); }), c.code) << c.name;
    budget = saved;
  }
}

// Only chip 1 is active, so good blocks count chip 1 alone, 1024. The entry moves to 1-1, every
// LUT block sits on chip 1, and slot 1 carries the one-chip values.
TEST_F(LayoutFixture, InactiveChipLeavesTheOtherChipAlone) {
  auto in = inputs();
  in.inactive_chips = {0};
  budget.zones = {{1, {1}, 300}};
  const CSinglePlaneOpBlock layout(in);
  EXPECT_EQ(layout.system_entry(), (CChipAndBlock{1, 1}));
  EXPECT_EQ(layout.active_chips(), (std::vector<unsigned>{1}));
  EXPECT_EQ(seen.good_blocks, 1024u);
  for (const auto& a : layout.lut_blocks()) EXPECT_EQ(a.chip, 1);
  EXPECT_EQ(layout.ext_udz()[1], (CExtUDZSetting{512, 0, 0, 1}));
}

TEST_F(LayoutFixture, DieGapNumbersAreNeitherBadNorTakenOut) {
  // 2 dies of 600 blocks in a 2048 address space: numbers 600-1023 and past 1623 are no blocks.
  map = CFlashBlockMap::shaped(FlashBlockGeometry(1200, 2, 64, 4), chips);
  // Block 1024 is the first block of die 1 on chip 0.
  map.chip(0).mark_bad(1024);
  const CSinglePlaneOpBlock layout(inputs());
  // 2 x 1200 real blocks minus the bad one gives 2399; gap numbers count as neither good nor bad.
  EXPECT_EQ(seen.good_blocks, 2399u);
  // Taken: 2 table blocks, 1 bad, the entry, 2 banks, 300 data, 3 x 2 sequential and 2 x 2 random cache
  // blocks, 2 roots, 2 LUT roots, 2 x 2 random tables, 3 sequential tables, 2 LUTs and 3 spares.
  EXPECT_EQ(layout.pools().free_count(), 2400u - (2 + 1 + 1 + 2 + 300 + 6 + 4 + 2 + 2 + 4 + 3 + 2 + 3));
  // Each data block lies in die 0 (0-599) or die 1 (1024-1623), never in a gap.
  for (std::size_t logical = 0; logical < 300; ++logical) {
    const std::uint16_t block = layout.logical_to_physical()[logical];
    EXPECT_TRUE(block < 600 || (block >= 1024 && block < 1624)) << block;
  }
}

TEST(LayoutSettings, ReadsFlagsChipsAndSeed) {
  CIniFile settings = CIniFile::from_text(
      L"[System]\r\nDebug = 1;\r\nMMC Card En = 1;\r\nRandom System Block = 1;\r\nRandom Seed = 77;\r\n"
      L"FW in Group Page A = 1;\r\n[LUT Zone]\r\nInactive Chip = 1 2 3;\r\n[CPRM]\r\nEnable = 1;\r\n",
      L"Card.ini");
  SinglePlaneInputs in;
  // The lambda supplies the seed only when Time Seed Enable is set; here Random Seed = 77 is read
  // instead.
  read_layout_settings(settings, [] { return 5u; }, in);
  EXPECT_TRUE(in.debug);
  EXPECT_TRUE(in.mmc);
  EXPECT_EQ(in.inactive_chips, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(in.random_system_block);
  EXPECT_EQ(in.seed, 77u);
  EXPECT_EQ(in.bank_shape.fw_in_group_page_a, 1);
  EXPECT_TRUE(in.content_protection);
  EXPECT_EQ(read_ini_system_block(settings), 0);

  CIniFile timed = CIniFile::from_text(L"[System]\r\nTime Seed Enable = 1;\r\n", L"Card.ini");
  SinglePlaneInputs timed_in;
  // Keys that are absent leave their defaults: no inactive chips and debug off.
  read_layout_settings(timed, [] { return 5u; }, timed_in);
  EXPECT_EQ(timed_in.seed, 5u);
  EXPECT_TRUE(timed_in.inactive_chips.empty());
  EXPECT_FALSE(timed_in.debug);

  // Without a time seed "Random Seed" is required, shuffled or not.
  CIniFile missing = CIniFile::from_text(L"[System]\r\nDebug = 0;\r\n", L"Card.ini");
  // Without a time seed, a missing Random Seed fails with 0x4000002.
  EXPECT_EQ(code_of([&] { read_layout_settings(missing, [] { return 5u; }, timed_in); }), 0x4000002);
}

}  // namespace
}  // namespace plessa
