// Address space, die gap and which numbers are blocks.
#include <gtest/gtest.h>

#include <vector>

#include "cardsdk/base/error.h"
#include "cardsdk/flash/block_geometry.h"

namespace plessa {
namespace {

// Expected geometry values for one block and die count. The gap fields are zero where there is no
// gap.
struct GeometryCase {
  std::uint32_t blocks;
  std::uint32_t dies;
  std::uint32_t space;
  bool gap;
  std::uint32_t gap_start;
  std::uint32_t gap_length;
  std::uint32_t block_count;
};

TEST(BlockGeometryTest, AddressSpaceAndDieGap) {
  // The address space is the block count rounded up to a power of two. A gap follows each die when
  // there is more than one die and the blocks per die fall short of the space per die. For
  // example, 4152 on 2 dies gives 2076 per die in 4096 numbers, a gap of 2020, and 6000 on 3 dies
  // gives 2000 in 2730, a gap of 730.
  const GeometryCase cases[] = {
      {4096, 1, 4096, false, 0, 0, 4096},     {4096, 2, 4096, false, 0, 0, 4096},
      {4152, 2, 8192, true, 2076, 2020, 4152}, {4000, 1, 4096, false, 0, 0, 4000},
      {4000, 2, 4096, true, 2000, 48, 4000},   {1, 1, 1, false, 0, 0, 1},
      {65536, 4, 65536, false, 0, 0, 65536},   {6000, 3, 8192, true, 2000, 730, 6000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blocks << " blocks, " << c.dies << " dies");
    const FlashBlockGeometry geometry(c.blocks, c.dies, 128, 4);
    EXPECT_EQ(geometry.address_space(), c.space);
    EXPECT_EQ(geometry.has_die_gap(), c.gap);
    EXPECT_EQ(geometry.die_gap_start(), c.gap_start);
    EXPECT_EQ(geometry.die_gap_length(), c.gap_length);
    EXPECT_EQ(geometry.block_count(), c.block_count);
    std::uint32_t blocks = 0;
    // The loop runs three numbers past the address space, so numbers beyond it are checked as
    // non-blocks too.
    for (std::uint32_t n = 0; n < c.space + 3; ++n) blocks += geometry.is_block(n) ? 1 : 0;
    EXPECT_EQ(blocks, c.block_count);
  }
}

struct NumberCase {
  std::uint32_t number;
  bool block;
  bool in_gap;
};

TEST(BlockGeometryTest, TwoDiesWithAGapBetweenThem) {
  const FlashBlockGeometry geometry(4152, 2, 128, 4);
  // Die 0 holds 0 to 2075, the gap runs from 2076 to 4095, and die 1 holds 4096 to 6171. The
  // numbers after die 1, up to and past the space, are neither blocks nor gap.
  const NumberCase cases[] = {
      {0, true, false},     {2075, true, false},  {2076, false, true}, {4095, false, true},
      {4096, true, false},  {6171, true, false},  {6172, false, false}, {8191, false, false},
      {8192, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(geometry.is_block(c.number), c.block);
    EXPECT_EQ(geometry.in_die_gap(c.number), c.in_gap);
  }
}

TEST(BlockGeometryTest, DeviceBlocksDieAfterDie) {
  const FlashBlockGeometry two_dies(4152, 2, 128, 4);
  // Lists block numbers die after die and skips the gap, so index 2076 jumps to 4096.
  const std::vector<std::uint16_t> blocks = two_dies.device_blocks();
  ASSERT_EQ(blocks.size(), 4152u);
  EXPECT_EQ(blocks[2075], 2075);
  EXPECT_EQ(blocks[2076], 4096);
  EXPECT_EQ(blocks.back(), 6171);
  const FlashBlockGeometry plain(4000, 1, 64, 1);
  const std::vector<std::uint16_t> all = plain.device_blocks();
  ASSERT_EQ(all.size(), 4000u);
  EXPECT_EQ(all.back(), 3999);
  const FlashBlockGeometry full(65536, 1, 64, 1);
  // A full 65536-block device still fits in 16-bit numbers, ending at 65535.
  EXPECT_EQ(full.device_blocks().back(), 65535);
}

TEST(BlockGeometryTest, NumbersPastAOneDieDeviceAreNoBlocksAndNoGap) {
  const FlashBlockGeometry geometry(4000, 1, 64, 1);
  EXPECT_TRUE(geometry.is_block(3999));
  EXPECT_FALSE(geometry.is_block(4000));
  EXPECT_FALSE(geometry.in_die_gap(4000));
}

TEST(BlockGeometryTest, ImpossibleGeometriesAreRejected) {
  // The rows are refused for: zero blocks, more than 65536 blocks, zero dies, zero pages, a zero
  // fourth value, and fewer blocks than dies.
  const std::uint32_t cases[][4] = {
      {0, 1, 64, 4}, {65537, 1, 64, 4}, {4096, 0, 64, 4}, {4096, 1, 0, 4}, {4096, 1, 64, 0}, {2, 3, 64, 4},
  };
  for (const auto& c : cases) {
    try {
      FlashBlockGeometry geometry(c[0], c[1], c[2], c[3]);
      ADD_FAILURE() << "accepted " << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    } catch (const CError& error) {
      EXPECT_EQ(error.code(), -1);
      EXPECT_EQ(error.message(), L"Invalid flash geometry.");
    }
  }
}

}  // namespace
}  // namespace plessa
