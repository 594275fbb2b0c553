// Bit order, bounds and the stored byte form of the bit array.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/bit_array.h"

namespace plessa {
namespace {

// Runs the action and expects the bit array's range error, code -1 with its fixed message.
// Returning normally counts as a failure.
void expect_invalid_position(const std::function<void()>& action) {
  try {
    action();
    FAIL() << "no error";
  } catch (const CError& error) {
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(error.message(), L"Invalid position in bit array.");
  }
}

TEST(BitArrayTest, LeastSignificantBitFirst) {
  CBitArray bits(20);
  bits.set(0);
  bits.set(9);
  bits.set(19);
  // Bit n sits in byte n / 8 at bit n % 8. For example, bit 9 gives 0x02 in byte 1 and bit 19
  // gives 0x08 in byte 2.
  EXPECT_EQ(bits.bytes(), (std::vector<std::uint8_t>{0x01, 0x02, 0x08}));
  EXPECT_TRUE(bits.get(9));
  EXPECT_FALSE(bits.get(8));
  bits.clear(9);
  EXPECT_EQ(bits.bytes()[1], 0x00);
  EXPECT_EQ(bits.count_set(), 2u);
}

TEST(BitArrayTest, FilledArrayKeepsBitsPastTheCountZero) {
  CBitArray bits(12, true);
  // The 12 set bits fill byte 0 and the low four bits of byte 1. Bits 12 to 15 stay zero, so the
  // stored form holds no bits past the count.
  EXPECT_EQ(bits.bytes(), (std::vector<std::uint8_t>{0xFF, 0x0F}));
  EXPECT_TRUE(bits.all_set());
  bits.fill(false);
  EXPECT_EQ(bits.count_set(), 0u);
  bits.fill(true);
  EXPECT_EQ(bits.count_set(), 12u);
}

TEST(BitArrayTest, PositionsAtOrPastTheCountFail) {
  CBitArray bits(16, true);
  expect_invalid_position([&] { (void)bits.get(16); });
  expect_invalid_position([&] { bits.set(16); });
  // The largest 32-bit position is also refused.
  expect_invalid_position([&] { bits.clear(0xFFFFFFFFu); });
  CBitArray empty;
  // A default-constructed array has no bits, so even position 0 fails.
  expect_invalid_position([&] { (void)empty.get(0); });
  EXPECT_TRUE(bits.get(15));
}

TEST(BitArrayTest, FromBytesTakesTheFirstBitsAndRejectsShortBuffers) {
  const std::vector<std::uint8_t> stored{0xA5, 0xFF, 0x77};
  CBitArray bits = CBitArray::from_bytes(10, stored);
  // Only the first 10 bits are kept: byte 1 is masked from 0xFF to 0x03 and the third byte is
  // dropped.
  EXPECT_EQ(bits.bytes(), (std::vector<std::uint8_t>{0xA5, 0x03}));
  EXPECT_TRUE(bits.get(0));
  EXPECT_FALSE(bits.get(1));
  EXPECT_TRUE(bits.get(9));
  // 25 bits need four bytes, but only three are given.
  expect_invalid_position([&] { (void)CBitArray::from_bytes(25, stored); });
}

TEST(BitArrayTest, ResizeKeepsOldBitsAndFillsNewOnes) {
  CBitArray bits(5, true);
  bits.resize(11, false);
  EXPECT_EQ(bits.bytes(), (std::vector<std::uint8_t>{0x1F, 0x00}));
  bits.resize(14, true);
  // The new bits 11 to 13 are set, giving 0x38 in byte 1. Bits 5 to 10 keep the false fill from
  // the earlier resize.
  EXPECT_EQ(bits.bytes(), (std::vector<std::uint8_t>{0x1F, 0x38}));
  bits.resize(3);
  // Shrinking drops bits 3 and 4 along with the second byte.
  EXPECT_EQ(bits.bytes(), (std::vector<std::uint8_t>{0x07}));
  EXPECT_EQ(bits.size(), 3u);
}

}  // namespace
}  // namespace plessa
