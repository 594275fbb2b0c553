#pragma once
// The bad block map of one chip: its good segments per page (segments per
// page bits), its page patterns (normally one) and the die layout. A block
// is good when some page pattern holds it as good; numbers of the address
// space that are no blocks (die gap, past the last die or past the device)
// are kept cleared and never count as blocks, good or bad.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cardsdk/flash/bit_array.h"
#include "cardsdk/flash/block_geometry.h"
#include "cardsdk/flash/block_map.h"

namespace plessa {

class CBlockMapArray {
 public:
  // The shape of a fresh chip: every segment good, one page pattern with
  // every page and every block good.
  explicit CBlockMapArray(const FlashBlockGeometry& geometry);

  const FlashBlockGeometry& geometry() const noexcept { return geometry_; }
  std::uint32_t die_gap_start() const noexcept { return geometry_.die_gap_start(); }
  std::uint32_t die_gap_length() const noexcept { return geometry_.die_gap_length(); }

  const CBitArray& segments() const noexcept { return segments_; }
  // Replaces the good segments; a size other than segments per page throws
  // CError -1 "Invalid segment array.".
  void set_segments(CBitArray segments);

  const std::vector<CBlockMap>& patterns() const noexcept { return patterns_; }
  std::size_t pattern_count() const noexcept { return patterns_.size(); }
  void clear_patterns() noexcept { patterns_.clear(); }
  // Adds a page pattern. Its page array must have pages per block bits
  // (else CError -1 "Invalid page pattern."); its block array may be shorter
  // than the address space (stored tables hold it up to the last die's end)
  // but not longer. Missing bits and the bits of numbers that are no blocks
  // are cleared.
  void add_pattern(CBlockMap pattern);

  bool is_block(std::uint32_t block) const noexcept { return geometry_.is_block(block); }
  bool in_die_gap(std::uint32_t block) const noexcept { return geometry_.in_die_gap(block); }
  // False for numbers that are no blocks; numbers past the address space
  // throw CError -1 "Invalid position in bit array.".
  bool is_good(std::uint32_t block) const;
  // The first page pattern under which the block is good.
  std::optional<std::size_t> first_good_pattern(std::uint32_t block) const;
  // Clears the block in every page pattern.
  void mark_bad(std::uint32_t block);

  // Blocks of the device that some pattern holds as good, in the order of
  // FlashBlockGeometry::device_blocks.
  std::vector<std::uint16_t> good_blocks() const;
  // Blocks of the device that no pattern holds as good, ascending.
  std::vector<std::uint16_t> bad_blocks() const;
  std::uint32_t bad_block_count() const;
  std::uint32_t good_block_count() const { return geometry_.block_count() - bad_block_count(); }
  // More than one page pattern, a pattern that leaves pages out, or a bad block.
  bool has_defects() const;

  friend bool operator==(const CBlockMapArray&, const CBlockMapArray&) = default;

 private:
  void check_position(std::uint32_t block) const;
  void clear_non_blocks(CBitArray& blocks) const;

  FlashBlockGeometry geometry_;
  CBitArray segments_;
  std::vector<CBlockMap> patterns_;
};

}  // namespace plessa
