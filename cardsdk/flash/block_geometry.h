#pragma once
// Where the blocks of one flash device lie in its block address space. A
// device with several dies and a block count that is not a power of two puts
// each die on a power-of-two grid: die d holds the block numbers
// d x stride ... d x stride + blocks per die - 1 (stride = address space /
// dies), and the numbers between one die's last block and the next die's
// first are no blocks at all (the die gap). Numbers at or past the last die's
// end are no blocks either. The maps keep bits for those numbers (they are
// cleared), but nothing counts them as blocks.

#include <cstdint>
#include <vector>

namespace plessa {

class FlashBlockGeometry {
 public:
  // Block numbers are 16-bit on the flash, so a device has at most 65536
  // blocks. Zero blocks, zero pages, zero segments, zero dies or more blocks
  // than that throw CError -1 "Invalid flash geometry.".
  FlashBlockGeometry(std::uint32_t blocks_per_device, std::uint32_t dies_per_device, std::uint32_t pages_per_block,
                     std::uint32_t segments_per_page);

  std::uint32_t blocks_per_device() const noexcept { return blocks_; }
  std::uint32_t dies_per_device() const noexcept { return dies_; }
  std::uint32_t pages_per_block() const noexcept { return pages_; }
  std::uint32_t segments_per_page() const noexcept { return segments_; }

  // The smallest power of two not below the block count.
  std::uint32_t address_space() const noexcept { return space_; }
  bool has_die_gap() const noexcept { return die_gap_; }
  // Without a die gap the whole address space is one die.
  std::uint32_t die_stride() const noexcept { return die_gap_ ? space_ / dies_ : space_; }
  std::uint32_t blocks_per_die() const noexcept { return die_gap_ ? blocks_ / dies_ : blocks_; }
  // The gap as the map sees it: the first number past die 0 and the count
  // of numbers up to die 1 (0 and 0 without a gap).
  std::uint32_t die_gap_start() const noexcept { return die_gap_ ? blocks_per_die() : 0; }
  std::uint32_t die_gap_length() const noexcept { return die_gap_ ? die_stride() - blocks_per_die() : 0; }

  // The numbers that name blocks (the block count, unless dies do not
  // divide it evenly).
  std::uint32_t block_count() const noexcept { return die_gap_ ? blocks_per_die() * dies_ : blocks_; }
  // Whether the number names a block of the device.
  bool is_block(std::uint32_t block) const noexcept;
  // Whether the number lies between two dies (not past the last one).
  bool in_die_gap(std::uint32_t block) const noexcept;
  // Every block of the device, ascending: die after die with a die gap,
  // else 0 ... blocks per device - 1.
  std::vector<std::uint16_t> device_blocks() const;

  friend bool operator==(const FlashBlockGeometry&, const FlashBlockGeometry&) = default;

 private:
  std::uint32_t blocks_;
  std::uint32_t dies_;
  std::uint32_t pages_;
  std::uint32_t segments_;
  std::uint32_t space_;
  bool die_gap_;
};

}  // namespace plessa
