// Finding the chips in the controller's ID record, and the texts made of it.
#include <gtest/gtest.h>

#include "cardsdk/base/error.h"
#include "cardsdk/base/tracer.h"
#include "cardsdk/flash/flash.h"
#include "tests/support/tracer_state.h"

namespace plessa {
namespace {

using Id = std::array<std::uint8_t, 6>;
// An all-0xFF ID marks an empty position.
constexpr Id kAbsent{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Id kSamsung{0xEC, 0xD7, 0x98, 0xCA, 0x54, 0xFF};

// Each ID is copied to offset chip x 6, so position 3 fills bytes 18 to 23.
FlashIdRecord record(const Id& a, const Id& b, const Id& c, const Id& d) {
  FlashIdRecord out{};
  out.fill(0x5A);  // bytes 24-28 are not looked at
  const Id ids[] = {a, b, c, d};
  for (std::size_t chip = 0; chip < 4; ++chip) std::copy(ids[chip].begin(), ids[chip].end(), out.begin() + chip * 6);
  return out;
}

TEST(FlashIdTest, TwoChipsOnBothBuses) {
  CFlash flash;
  flash.SetFlashIds(record(kSamsung, kSamsung, kAbsent, kAbsent), 0);
  EXPECT_EQ(flash.chip_count(), 2);
  EXPECT_EQ(flash.reference_chip(), 0);
  EXPECT_EQ(flash.flash_id_key(), L"ec d7 98 ca 54 ff");
  // Chips at positions 0 and 1 together report no single bus.
  EXPECT_FALSE(flash.single_bus());
  EXPECT_TRUE(flash.chip_present(1));
  EXPECT_FALSE(flash.chip_present(2));
}

TEST(FlashIdTest, ChipAtPositionTwoOnly) {
  CFlash flash;
  flash.SetFlashIds(record(kAbsent, kAbsent, kSamsung, kAbsent), 0);
  EXPECT_EQ(flash.reference_chip(), 2);
  EXPECT_EQ(flash.chip_count(), 1);
  // A single chip at position 2 reports a single bus and becomes the reference chip.
  EXPECT_TRUE(flash.single_bus());
}

TEST(FlashIdTest, UnknownMakerOrFfInByteThreeOrFourIsNoChip) {
  // Each row is refused as a chip: an unknown first byte, 0xFF in byte 3, and 0xFF in byte 4. The
  // one chip left, at position 3, becomes the reference.
  const Id rows[] = {{0x9B, 0xD7, 0x98, 0xCA, 0x54, 0xFF},
                     {0xEC, 0xD7, 0x98, 0xFF, 0x54, 0xFF},
                     {0xEC, 0xD7, 0x98, 0xCA, 0xFF, 0xFF}};
  for (const Id& id : rows) {
    CFlash flash;
    flash.SetFlashIds(record(id, kAbsent, kAbsent, kSamsung), 0);
    EXPECT_EQ(flash.chip_count(), 1);
    EXPECT_EQ(flash.reference_chip(), 3);
  }
}

TEST(FlashIdTest, MixedMakersAndNoChipFail) {
  test_support::restore_tracer_state_at_load();
  CFlash flash;
  const Id toshiba{0x98, 0xD7, 0x94, 0x32, 0x76, 0x55};
  try {
    // Two present chips whose first bytes differ fail with 0x5000003.
    flash.SetFlashIds(record(kSamsung, toshiba, kAbsent, kAbsent), 0);
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x5000003);
    EXPECT_EQ(error.message(), L"[Error] : Mixed Flash ID.");
  }
  try {
    // No present chip fails with 0x5000002, and the message lists all four IDs.
    flash.SetFlashIds(record(kAbsent, kAbsent, kAbsent, kAbsent), 0);
    ADD_FAILURE();
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), 0x5000002);
    EXPECT_EQ(error.message(),
              L"[Error] : Flash bus connection error or Flash ID error.\r\n"
              L"  Flash ID = 0 - ff ff ff ff ff ff \r\n"
              L"             1 - ff ff ff ff ff ff \r\n"
              L"             2 - ff ff ff ff ff ff \r\n"
              L"             3 - ff ff ff ff ff ff \r\n");
  }
}

TEST(FlashIdTest, IdTextWithIndentEight) {
  CFlash flash;
  flash.SetFlashIds(record(kSamsung, kAbsent, kAbsent, kAbsent), 0);
  // The first line is indented by the given amount, and the following lines align their position
  // numbers under the first.
  EXPECT_EQ(flash.FlashIdText(8),
            L"         Flash ID = 0 - ec d7 98 ca 54 ff \r\n"
            L"                    1 - ff ff ff ff ff ff \r\n"
            L"                    2 - ff ff ff ff ff ff \r\n"
            L"                    3 - ff ff ff ff ff ff \r\n");
}

TEST(FlashIdTest, MakerIndexAndEraseBatch) {
  // Each first byte maps to its index in the table. Both 0x04 and 0x4A give 1.
  const std::pair<std::uint8_t, unsigned> rows[] = {{0x01, 0}, {0x04, 1}, {0x4A, 1}, {0x07, 2}, {0x20, 3},
                                                    {0x2C, 4}, {0x45, 5}, {0x7F, 6}, {0x89, 7}, {0x8F, 8},
                                                    {0x98, 9}, {0xAD, 10}, {0xC1, 11}, {0xEC, 12}, {0x33, 13}};
  for (const auto& [maker, index] : rows) EXPECT_EQ(maker_index(maker, true), index) << int(maker);
  // With false, 0xEC gives 140 instead of 12.
  EXPECT_EQ(maker_index(0xEC, false), 140u);

  CFlash samsung;
  samsung.SetFlashIds(record(kSamsung, kAbsent, kAbsent, kAbsent), 0);
  // The erase batch size depends on the reference chip's first byte: 60 for 0xEC and 8 for 0x01.
  EXPECT_EQ(samsung.erase_batch_size(), 60u);
  // maker_index_of(1) gives the same 140 as maker_index(0xEC, false).
  EXPECT_EQ(samsung.maker_index_of(1), 140u);
  CFlash spansion;
  spansion.SetFlashIds(record({0x01, 0xD7, 0x98, 0xCA, 0x54, 0xFF}, kAbsent, kAbsent, kAbsent), 0);
  EXPECT_EQ(spansion.erase_batch_size(), 8u);
}

}  // namespace
}  // namespace plessa
