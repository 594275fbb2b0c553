/*
 * Converts between a Kavix controller's block numbers and the NAND array's straight-through
 * blocks, with the stride and blocks per die computed once.
 */
#include "sim/kavix_block_numbers.h"

#include <bit>

namespace qvsim {

KavixBlockNumbers::KavixBlockNumbers(const NandPart& part) : blocks_(part.blocks_per_chip) {
  dies_ = part.dies == 0 ? 1 : part.dies;
  // Example: 2 dies and 3000 blocks give stride 4096 / 2 = 2048 and 1500 per die. Number 2050 maps
  // to flash block 1502, 1600 maps to nothing, and from_flash reverses the mapping.
  die_gap_ = dies_ > 1 && blocks_ != 0 && !std::has_single_bit(blocks_);
  if (die_gap_) {
    stride_ = std::bit_ceil(blocks_) / dies_;
    per_die_ = blocks_ / dies_;
  }
}

std::optional<std::uint32_t> KavixBlockNumbers::to_flash(std::uint32_t block) const {
  if (!die_gap_) return block < blocks_ ? std::optional(block) : std::nullopt;
  const std::uint32_t die = block / stride_;
  const std::uint32_t offset = block % stride_;
  if (die >= dies_ || offset >= per_die_) return std::nullopt;
  return die * per_die_ + offset;
}

std::uint32_t KavixBlockNumbers::from_flash(std::uint32_t flash_block) const {
  if (!die_gap_) return flash_block;
  return flash_block / per_die_ * stride_ + flash_block % per_die_;
}

}  // namespace qvsim
