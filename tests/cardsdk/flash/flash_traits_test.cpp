// The part's traits: reading them (with the retry under "ff"), the values
// derived from them and the values refused before they are divided by.
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/flash.h"
#include "tests/cardsdk/flash/flash_dir.h"

namespace plessa {
namespace {

// cell dies blocks pages segments planes copyback interleave ... spare(17) ... word22 ... names
std::wstring traits_words(unsigned dies, unsigned blocks, unsigned pages, unsigned segments, unsigned spare,
                          const wchar_t* names = L"K9GBG08U0A_K9GBG08U0B") {
  // Words 0 to 7 are cell 2, the dies, blocks, pages and segments, then planes 1, copy-back planes
  // 1 and interleave 0. Word 17 is the spare count, words 8 to 16 and 18 to 28 are zero, and the
  // names are word 29.
  std::wstring text = L"2 " + std::to_wstring(dies) + L" " + std::to_wstring(blocks) + L" " + std::to_wstring(pages) +
                      L" " + std::to_wstring(segments) + L" 1 1 0";
  for (int word = 8; word < 17; ++word) text += L" 0";
  text += L" " + std::to_wstring(spare);
  for (int word = 18; word < 29; ++word) text += L" 0";
  return text + L" " + names;
}

// Splits on single spaces. A trailing space adds no empty word, but two spaces in a row would add
// one.
std::vector<std::wstring> split(const std::wstring& text) {
  std::vector<std::wstring> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(L' ', start);
    words.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return words;
}

class TraitsUnderTest : public CFlashTraits {
 public:
  // flash_id_key_ is set directly, so traits can be loaded for any key without ID bytes.
  explicit TraitsUnderTest(std::wstring key) { flash_id_key_ = std::move(key); }
};

TEST(FlashTraitsTest, LoadsTheEntryAndRetriesWithTheLastByteFf) {
  test::FlashDirectory dir;
  dir.write("FlashTraits.ini", L"[Traits]\r\nec d7 94 7a 54 ff = " + traits_words(2, 4152, 128, 8, 436) + L";\r\n");
  // No entry ends in 43, so the lookup is retried with ff, and the key keeps the ff form.
  TraitsUnderTest traits(L"ec d7 94 7a 54 43");
  traits.LoadTraits(dir.path());
  EXPECT_EQ(traits.flash_id_key(), L"ec d7 94 7a 54 ff");
  EXPECT_EQ(traits.blocks_per_device(), 4152u);
  EXPECT_EQ(traits.part_names(), L"K9GBG08U0A_K9GBG08U0B");
  EXPECT_EQ(traits.first_part_name(), L"K9GBG08U0A");
  // 4152 blocks round up to an address space of 8192. The expectations fit two dies of 2076 blocks
  // each, padded to 4096: 4096 − 2076 = 2020 gap blocks after the first die, and 4152 − 4096 = 56.
  EXPECT_EQ(traits.block_address_space(), 8192u);
  EXPECT_EQ(traits.die_gap_start(), 56u);
  EXPECT_TRUE(traits.has_die_gap());
  EXPECT_EQ(traits.map_gap_first_block(), 2076u);
  EXPECT_EQ(traits.map_gap_length(), 2020u);
  // Spare 436 over 8 segments is expected in class 42, below the quotient in the trailing comment.
  EXPECT_EQ(traits.ecc_class(), 42u);  // (436 - 6) / 8 = 53

  // Neither the 00 nor the ff form has an entry, so the load fails with 0x4000002, yet the key is
  // still left in its ff form.
  TraitsUnderTest missing(L"ec d5 14 b6 74 00");
  try {
    missing.LoadTraits(dir.path());
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000002);
  }
  EXPECT_EQ(missing.flash_id_key(), L"ec d5 14 b6 74 ff");
}

TEST(FlashTraitsTest, ShortEntryIsTheWordCountError) {
  test::FlashDirectory dir;
  // Only four words, where traits_words writes 29 numbers and the names.
  dir.write("FlashTraits.ini", L"[Traits]\r\nec da 10 95 44 ff = 1 1 2048 64;\r\n");
  TraitsUnderTest traits(L"ec da 10 95 44 ff");
  try {
    traits.LoadTraits(dir.path());
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x4000004);
  }
}

TEST(FlashTraitsTest, PowerOfTwoBlocksHaveNoGap) {
  TraitsUnderTest traits(L"k");
  // 4096 blocks on one die is already a power of two, so the address space equals the block count
  // and no gap starts.
  traits.SetTraitWords(split(traits_words(1, 4096, 128, 4, 128)), L"f");
  EXPECT_EQ(traits.block_address_space(), 4096u);
  EXPECT_EQ(traits.die_gap_start(), 0u);
  EXPECT_FALSE(traits.has_die_gap());
}

TEST(FlashTraitsTest, EccValues) {
  // ecc_class_of takes the spare bytes and the segment count. Each trailing comment gives (spare −
  // 6) / segments, and the expected class never exceeds it: 54 gives 42, 29 and 30 give 28, 98
  // gives 84, and 23 gives 0.
  EXPECT_EQ(ecc_class_of(224, 4), 42u);  // (224 - 6) / 4 = 54
  EXPECT_EQ(ecc_correctable_bits(42), 24u);
  EXPECT_EQ(ecc_class_of(0, 4), 0u);
  EXPECT_EQ(ecc_class_of(64, 2), 28u);    // 29
  EXPECT_EQ(ecc_class_of(128, 4), 28u);   // 30
  EXPECT_EQ(ecc_class_of(400, 4), 84u);   // 98
  EXPECT_EQ(ecc_class_of(100, 4), 0u);    // 23
  // Correctable bits per class. Class 0 has none.
  const std::pair<unsigned, unsigned> bits[] = {{28, 16}, {42, 24}, {46, 26}, {53, 30}, {70, 40},
                                                {84, 48}, {105, 60}, {112, 64}, {0, 0}};
  for (const auto& [ecc, correctable] : bits) EXPECT_EQ(ecc_correctable_bits(ecc), correctable);
  EXPECT_EQ(ecc_mode_code(28), 0u);
  EXPECT_EQ(ecc_mode_code(42), 1u);
  EXPECT_EQ(ecc_mode_code(84), 3u);
  // Class 0 gives mode code 2, not 0.
  EXPECT_EQ(ecc_mode_code(0), 2u);
}

TEST(FlashTraitsTest, ValuesThatWouldBeDividedByOrOverrunAreRefusedNamingTheKey) {
  struct Row {
    std::wstring words;
    const wchar_t* what;
  };
  // Each row breaks one value. The 0x8000-page row is refused under segments per page, not pages
  // per block.
  const Row rows[] = {
      {traits_words(1, 2048, 0, 2, 64), L"pages per block (word 3)"},
      {traits_words(1, 2048, 64, 0, 64), L"segments per page (word 4)"},
      {traits_words(1, 0, 64, 2, 64), L"blocks per device (word 2)"},
      {traits_words(1, 2048, 64, 2, 3), L"spare bytes per page (word 17)"},
      {traits_words(0, 2048, 64, 2, 64), L"dies per device (word 1)"},
      {traits_words(1, 2048, 0x8000, 4, 64), L"segments per page (word 4)"},
  };
  for (const Row& row : rows) {
    TraitsUnderTest traits(L"ec da 10 95 44 ff");
    try {
      traits.SetTraitWords(split(row.words), L"F.ini");
      ADD_FAILURE() << "accepted " << std::string(row.words.begin(), row.words.end());
    } catch (const CError& error) {
      // Every refusal uses code −1 and names the key and the [Traits] section along with the word.
      EXPECT_EQ(error.code(), -1);
      EXPECT_NE(error.message().find(L"\"ec da 10 95 44 ff\" in the [Traits]"), std::wstring::npos);
      EXPECT_NE(error.message().find(row.what), std::wstring::npos) << std::string(row.what, row.what + 5);
    }
  }
  std::wstring no_planes = traits_words(1, 2048, 64, 2, 64);
  // The first " 1 1 0" is words 5 to 7 (planes, copy-back planes, interleave), so this sets zero
  // planes. Thirty-two planes is refused as well.
  no_planes.replace(no_planes.find(L" 1 1 0"), 6, L" 0 1 0");
  TraitsUnderTest traits(L"k");
  EXPECT_THROW(traits.SetTraitWords(split(no_planes), L"F.ini"), CError);
  std::wstring many_planes = traits_words(1, 2048, 64, 2, 64);
  many_planes.replace(many_planes.find(L" 1 1 0"), 6, L" 32 32 0");
  EXPECT_THROW(traits.SetTraitWords(split(many_planes), L"F.ini"), CError);
}

TEST(FlashTraitsTest, PlaneMappingRoundTrips) {
  // Two program planes, two copy-back planes, interleave 0: plane = low bit.
  std::wstring words = traits_words(1, 4096, 128, 4, 128);
  // Sets planes and copy-back planes to 2, with interleave 0.
  words.replace(words.find(L" 1 1 0"), 6, L" 2 2 0");
  TraitsUnderTest traits(L"k");
  traits.SetTraitWords(split(words), L"f");
  EXPECT_EQ(traits.low_plane_bits(), 1u);
  // 4096 blocks over 2 planes leave 2048 groups, which is 11 bits. plane_block(5, p) is 5 × 2 + p.
  EXPECT_EQ(traits.group_bits(), 11u);
  EXPECT_EQ(traits.plane_block(5, 0), 10u);
  EXPECT_EQ(traits.plane_block(5, 1), 11u);
  for (unsigned block : {0u, 1u, 10u, 11u, 4095u}) {
    // Splitting a block into group and plane and joining them again gives the block back, up to
    // the last block, 4095.
    EXPECT_EQ(traits.plane_block(traits.group_of(block), traits.plane_of(block)), block) << block;
  }
  // Interleave 1: the plane is the high address bit.
  words.replace(words.find(L" 2 2 0"), 6, L" 2 2 1");
  // The same object is given new words, and the derived values follow the new interleave.
  traits.SetTraitWords(split(words), L"f");
  EXPECT_EQ(traits.low_plane_bits(), 0u);
  // With interleave 1 the plane is worth 2048 blocks, so block 2053 is group 5 in plane 1.
  EXPECT_EQ(traits.plane_block(5, 1), 5u + 2048u);
  EXPECT_EQ(traits.plane_of(2053), 1u);
  EXPECT_EQ(traits.group_of(2053), 5u);
}

}  // namespace
}  // namespace plessa
