// The settings and layouts around the bad block scan and erase: the mark
// configuration command from BadBlkMark.ini, the pages to test from
// BadBlockTest.ini, the bitmap answer of the 0x4A scan, and the block order
// and plane groups of the erase steps.
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/bad_block_bitmap.h"
#include "cardsdk/flash/bad_block_mark.h"
#include "cardsdk/flash/erase_all.h"
#include "cardsdk/flash/pages_to_test.h"
#include "cardsdk/flash/traits_geometry.h"
#include "tests/cardsdk/flash/flash_dir.h"

namespace plessa {
namespace {

// Flash ID text that selects an entry in the settings files. It has the same form as
// CFlash::flash_id_key.
constexpr const wchar_t* kKey = L"ec da 10 95 44 ff";

// Reads a big-endian 16-bit value with the high byte at at. For example, bytes 0x01 and 0x02 give
// 0x102.
unsigned be16_at(const CommandSector& s, std::size_t at) { return s[at] << 8 | s[at + 1]; }

TEST(BadBlockMark, CommandPutsTheCountAndBothListsInTheirPlaces) {
  test::FlashDirectory dir;
  // After the key, the words are the mark count, a list written "0:2,300" and a list written
  // "5,1". A colon gives an inclusive range, so 0:2 stands for 0, 1 and 2.
  dir.write("BadBlkMark.ini", L"[Config]\r\nec da 10 95 44 ff = 0x102 0:2,300 5,1;\r\n");
  const BadBlockMarkConfig config = read_bad_block_mark_config(dir.path(), kKey);
  EXPECT_EQ(config.mark_count, 0x102u);
  const CommandSector s = bad_block_mark_command(config);
  // Sector layout: byte 0 is the command byte, bytes 1 and 2 hold the count, byte 3 holds the
  // third word's list length, and that list follows from byte 4.
  EXPECT_EQ(s[0], 0x0A);
  EXPECT_EQ(be16_at(s, 1), 0x102u);
  EXPECT_EQ(s[3], 2) << "the third word's list";
  // The third word lists 5 and then 1, but the sector holds 1 before 5, so the entries come out in
  // ascending order.
  EXPECT_EQ(be16_at(s, 4), 1u);
  EXPECT_EQ(be16_at(s, 6), 5u);
  // The second word's list has its length at byte 12 and its entries from byte 13, giving 0, 1, 2
  // and 300.
  EXPECT_EQ(s[12], 4) << "the second word's list";
  EXPECT_EQ((std::vector<unsigned>{be16_at(s, 13), be16_at(s, 15), be16_at(s, 17), be16_at(s, 19)}),
            (std::vector<unsigned>{0, 1, 2, 300}));
  // The byte right after the last of the four entries (13 + 2 x 4 = 21) stays zero.
  EXPECT_EQ(s[21], 0);
}

TEST(BadBlockMark, ListsAtTheirRoomFitAndLongerOnesAreRefused) {
  BadBlockMarkConfig config;
  config.short_list = {1, 2, 3, 4};
  // 249 entries of 7 fill bytes 13 through 510. The last entry starts at 13 + 2 x 248 = 509.
  config.long_list.assign(249, 7);
  const CommandSector full = bad_block_mark_command(config);
  EXPECT_EQ(full[12], 249);
  EXPECT_EQ(be16_at(full, 13 + 2 * 248), 7u);

  // The aggregate members are in the order mark count, long list, short list. Bytes 4 to 11 hold
  // at most four short entries. 0x10000 fits neither a 16-bit entry nor the two count bytes.
  const std::vector<BadBlockMarkConfig> refused = {
      {1, {}, {1, 2, 3, 4, 5}},               // would run into byte 12
      {1, std::vector<unsigned>(250, 0), {}},  // past the sector's room
      {1, {0x10000}, {}},
      {0x10000, {}, {}},
  };
  for (const auto& bad : refused) EXPECT_THROW(bad_block_mark_command(bad), CError);
}

TEST(BadBlockMark, MissingEntryAndTooFewWordsAreSettingsErrors) {
  test::FlashDirectory dir;
  // With only two words after the key, the count and one list, reading fails with 0x4000004.
  dir.write("BadBlkMark.ini", L"[Config]\r\nec da 10 95 44 ff = 1 0;\r\n");
  try {
    read_bad_block_mark_config(dir.path(), kKey);
    FAIL();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000004);
  }
  try {
    // A key with no entry in the file fails with 0x4000002.
    read_bad_block_mark_config(dir.path(), L"ec d5 14 b6 74 ff");
    FAIL();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000002);
  }
}

TEST(PagesToTest, TheFourthItemListsThePages) {
  // Only the fourth comma-separated item names pages. "0:1 63" gives the range 0 to 1 plus page
  // 63, so 3 of the 64 bits are set.
  const CBitArray pages = pages_to_test_from_text(L"0, 0, 0, 0:1 63", 64);
  EXPECT_EQ(pages.count_set(), 3u);
  EXPECT_TRUE(pages.get(0) && pages.get(1) && pages.get(63));
  EXPECT_EQ(pages.size(), 64u);
}

TEST(PagesToTest, EveryFailureTestsEveryPage) {
  // A missing fourth item, an empty one, page 64 of a 64-page block and an unreadable range all
  // fall back to testing every page.
  for (const wchar_t* entry : {L"0, 0, 0", L"0, 0, 0, ", L"0, 0, 0, 64", L"0, 0, 0, 1:x"}) {
    EXPECT_TRUE(pages_to_test_from_text(entry, 64).all_set()) << platform::wide_to_utf8(entry);
  }
  test::FlashDirectory dir;
  EXPECT_TRUE(load_pages_to_test(dir.path(), kKey, 64).all_set()) << "no file";
  // The entry is read from the [Page A] section and sets page 2 only.
  dir.write("BadBlockTest.ini", L"[Page A]\r\nec da 10 95 44 ff = 0, 0, 0, 2;\r\n");
  const CBitArray pages = load_pages_to_test(dir.path(), kKey, 64);
  EXPECT_EQ(pages.count_set(), 1u);
  EXPECT_TRUE(pages.get(2));
}

TEST(BadBlockBitmap, BitsAreMostSignificantFirstAndStopAtTheBlockCount) {
  CBlockMapArray chip(FlashBlockGeometry(1000, 1, 64, 2));
  std::vector<std::uint8_t> answer(512, 0);
  // The most significant bit of each byte is the lowest block, so bit 7 of byte 0 is block 0 and
  // bit 0 is block 7.
  answer[0] = 0x81;    // blocks 0 and 7
  answer[1] = 0x40;    // block 9
  // Byte 124 covers blocks 992 to 999, and 0x0F sets its last four.
  answer[124] = 0x0F;  // blocks 996-999
  answer[125] = 0xFF;  // blocks 1000-1007: no blocks of the chip
  answer[255] = 0x01;  // block 2047
  // Bits for numbers at or past the chip's 1000 blocks, here byte 125 and block 2047, are ignored
  // without error.
  apply_bad_block_bitmap(chip, answer);
  EXPECT_EQ(chip.bad_blocks(), (std::vector<std::uint16_t>{0, 7, 9, 996, 997, 998, 999}));
  // Mask 0b1011 has bits 0, 2 and 3 equal to 1, 0 and 1, and command bytes 0, 2 and 3 carry the
  // same values.
  EXPECT_EQ(bad_block_bitmap_command(0b1011)[0], 1);
  EXPECT_EQ(bad_block_bitmap_command(0b1011)[2], 0);
  EXPECT_EQ(bad_block_bitmap_command(0b1011)[3], 1);
}

// Two program planes, interleave type 0: block = 2 x group + plane.
CFlashTraits two_plane_traits(bool multi_plane_erase) {
  // The first eight trait words are fixed. A chip built from them has 16 blocks in groups of two,
  // as the order test below shows.
  std::vector<std::wstring> words = {L"1", L"1", L"16", L"64", L"2", L"2", L"2", L"0"};
  for (int word = 8; word < 29; ++word)
    words.push_back(word == 15 ? (multi_plane_erase ? L"1" : L"0") : word == 17 ? L"64" : L"0");
  words.push_back(L"PART");
  CFlashTraits traits;
  // The list ends with the name word "PART", and "t" is passed as the second argument.
  traits.SetTraitWords(words, L"t");
  return traits;
}

TEST(EraseAll, PlanesPerCommandFollowTheMultiPlaneEraseFlag) {
  EXPECT_EQ(erase_planes_per_command(two_plane_traits(true)), 2);
  EXPECT_EQ(erase_planes_per_command(two_plane_traits(false)), 1);
  // The erase order holds every block once, from 0 up to 15.
  const std::vector<std::uint16_t> order = erase_all_block_order(two_plane_traits(true));
  ASSERT_EQ(order.size(), 16u);
  EXPECT_EQ(order.front(), 0u);
  EXPECT_EQ(order[1], 1u);
  EXPECT_EQ(order.back(), 15u);
}

TEST(EraseAll, OnlyCompleteGroupsWithoutTheTableBlockAreGrouped) {
  const CFlashTraits traits = two_plane_traits(true);
  CBlockMapArray chip(block_geometry_of(traits));
  // With block 3 bad, the pair 2 and 3 is incomplete, so block 2 is erased alone and block 3
  // appears in neither list.
  chip.mark_bad(3);  // group 1 incomplete: block 2 is single
  // Block 8 holds the table, so it is left out of both lists and its partner, block 9, becomes a
  // single.
  const PlaneGroupSplit split = split_into_plane_groups(traits, chip, 8);  // group 4 holds the table block
  EXPECT_EQ(split.grouped, (std::vector<std::uint16_t>{0, 1, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(split.singles, (std::vector<std::uint16_t>{2, 9}));
}

}  // namespace
}  // namespace plessa
