/*
 * Tests DeviceMemory blocks and find_shared_device_memory. A block is zero-filled and shared.
 * Looking up a pointer and length gives the offset inside the block, the block size, a file
 * descriptor and an id that differs between blocks.
 */
#include "platform/device_memory.h"

#include <gtest/gtest.h>

#include <memory>

namespace platform {
namespace {

TEST(DeviceMemory, IsZeroFilledAndFoundOnlyForSpansInsideIt) {
  DeviceMemory block(4096);
  ASSERT_NE(block.data(), nullptr);
  EXPECT_EQ(block.size(), 4096u);
  for (std::size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block.data()[i], 0) << i;
  ASSERT_TRUE(block.shared());

  struct Case {
    std::size_t offset;
    std::size_t size;
    bool found;
  };
  // A span must lie wholly inside the block. 100+3996 ends exactly at 4096 and is found, while
  // 100+3997 runs one byte past the end. A span starting at 4096 is already outside.
  const Case cases[] = {{0, 4096, true}, {0, 1, true}, {4095, 1, true}, {100, 3996, true},
                        {100, 3997, false}, {4096, 1, false}, {4000, 200, false}};
  for (const Case& c : cases) {
    const auto span = find_shared_device_memory(block.data() + c.offset, c.size);
    ASSERT_EQ(span.has_value(), c.found) << c.offset << "+" << c.size;
    if (span) {
      EXPECT_EQ(span->offset, c.offset);
      EXPECT_EQ(span->block_size, 4096u);
      EXPECT_GE(span->fd, 0);
    }
  }
  int outside = 0;
  // Memory not from any block gives nothing, and so does a null pointer with size zero.
  EXPECT_FALSE(find_shared_device_memory(&outside, sizeof outside).has_value());
  EXPECT_FALSE(find_shared_device_memory(nullptr, 0).has_value());
}

TEST(DeviceMemory, BlocksHaveTheirOwnIdsAndAreForgottenWhenFreed) {
  auto first = std::make_unique<DeviceMemory>(8192);
  DeviceMemory second(8192);
  const auto a = find_shared_device_memory(first->data(), 1);
  const auto b = find_shared_device_memory(second.data(), 1);
  ASSERT_TRUE(a && b);
  // Two live blocks never share an id.
  EXPECT_NE(a->block_id, b->block_id);
  const std::uint8_t* freed = first->data();
  first.reset();
  const auto after = find_shared_device_memory(freed, 1);
  // The freed address may be reused by another block, so the check demands only that it no longer
  // maps to the freed block's id.
  EXPECT_TRUE(!after || after->block_id != a->block_id);
}

}  // namespace
}  // namespace platform
