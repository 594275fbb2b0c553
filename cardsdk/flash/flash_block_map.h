#pragma once
// The bad block map of a device slot: one CBlockMapArray per present chip
// position, in position order.

#include <cstdint>
#include <map>
#include <span>

#include "cardsdk/flash/block_map_array.h"
#include "cardsdk/flash/flash_block.h"

namespace plessa {

class CFlashBlockMap {
 public:
  using Chips = std::map<unsigned, CBlockMapArray>;

  CFlashBlockMap() = default;
  // The shape of a fresh device: one fresh map per listed chip position.
  static CFlashBlockMap shaped(const FlashBlockGeometry& geometry, std::span<const unsigned> chips);

  const Chips& chips() const noexcept { return chips_; }
  bool contains(unsigned chip) const noexcept { return chips_.count(chip) != 0; }
  // A chip without a map throws CError -1 "Invalid chip position.".
  const CBlockMapArray& chip(unsigned chip) const;
  CBlockMapArray& chip(unsigned chip);
  // Puts (or replaces) a chip's map.
  void set_chip(unsigned chip, CBlockMapArray map);
  void clear() noexcept { chips_.clear(); }

  // Takes every chip map of `scanned` in place of this map's one.
  void merge(const CFlashBlockMap& scanned);
  // Marks every block of the set bad in every page pattern of its chip; a
  // chip of the set without a map throws CError -1 "Invalid chip position."
  // (a failed block must never be dropped), and so does nothing of the set
  // get marked then.
  void add_bad_blocks(const CFlashBlock& blocks);

  // False for chips without a map and numbers that are no blocks.
  bool is_good(unsigned chip, std::uint32_t block) const;
  std::uint32_t bad_block_count() const;
  std::uint32_t good_block_count() const;
  // Whether some chip has more than one page pattern, a pattern that leaves
  // pages out, or a bad block.
  bool has_defects() const;

 private:
  Chips chips_;
};

}  // namespace plessa
