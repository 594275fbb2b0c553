/*
 * Validates a device shape once and derives its address space and whether its dies sit on a
 * power-of-two grid; every other query is computed from those fields.
 */
#include "cardsdk/flash/block_geometry.h"

#include <bit>

#include "cardsdk/base/error.h"

namespace plessa {

namespace {

constexpr std::uint32_t kMaxBlocksPerDevice = 65536;

}  // namespace

FlashBlockGeometry::FlashBlockGeometry(std::uint32_t blocks_per_device, std::uint32_t dies_per_device,
                                       std::uint32_t pages_per_block, std::uint32_t segments_per_page)
    : blocks_(blocks_per_device), dies_(dies_per_device), pages_(pages_per_block), segments_(segments_per_page) {
  if (blocks_ == 0 || blocks_ > kMaxBlocksPerDevice || dies_ == 0 || dies_ > blocks_ || pages_ == 0 ||
      segments_ == 0) {
    throw CError(L"Invalid flash geometry.");
  }
  space_ = std::bit_ceil(blocks_);
  // E.g. 3000 blocks on 2 dies: space 4096, stride 2048, 1500 blocks per die, so 1500..2047 is the
  // gap and 3548..4095 lies past the last die.
  die_gap_ = dies_ > 1 && !std::has_single_bit(blocks_);
}

bool FlashBlockGeometry::is_block(std::uint32_t block) const noexcept {
  if (block >= space_) return false;
  if (!die_gap_) return block < blocks_;
  const std::uint32_t die = block / die_stride();
  return die < dies_ && block % die_stride() < blocks_per_die();
}

bool FlashBlockGeometry::in_die_gap(std::uint32_t block) const noexcept {
  if (!die_gap_ || block >= space_) return false;
  const std::uint32_t die = block / die_stride();
  // The die + 1 test keeps numbers past the last die out of the gap.
  return die + 1 < dies_ && block % die_stride() >= blocks_per_die();
}

std::vector<std::uint16_t> FlashBlockGeometry::device_blocks() const {
  std::vector<std::uint16_t> blocks;
  blocks.reserve(block_count());
  for (std::uint32_t die = 0; die < (die_gap_ ? dies_ : 1); ++die) {
    // The cast is exact because the address space holds at most 65536 numbers.
    for (std::uint32_t i = 0; i < blocks_per_die(); ++i) blocks.push_back(static_cast<std::uint16_t>(die * die_stride() + i));
  }
  return blocks;
}

}  // namespace plessa
