#pragma once
// One page pattern of a chip: which pages of a block take part (the page
// array, pages per block bits) and which blocks are good under that pattern
// (the block array, one bit per number of the block address space). A set
// bit means good.

#include <cstdint>

#include "cardsdk/flash/bit_array.h"

namespace plessa {

class CBlockMap {
 public:
  CBlockMap() = default;
  // Every page takes part and every block is good.
  CBlockMap(std::uint32_t pages_per_block, std::uint32_t block_bits);
  CBlockMap(CBitArray pages, CBitArray blocks) : pages_(std::move(pages)), blocks_(std::move(blocks)) {}

  const CBitArray& pages() const noexcept { return pages_; }
  CBitArray& pages() noexcept { return pages_; }
  const CBitArray& blocks() const noexcept { return blocks_; }
  CBitArray& blocks() noexcept { return blocks_; }

  // Out-of-range numbers throw CError -1 "Invalid position in bit array.".
  bool is_good(std::uint32_t block) const { return blocks_.get(block); }
  void mark_bad(std::uint32_t block) { blocks_.clear(block); }
  // Whether the pattern leaves some pages of a block out.
  bool excludes_pages() const noexcept { return !pages_.all_set(); }

  friend bool operator==(const CBlockMap&, const CBlockMap&) = default;

 private:
  CBitArray pages_;
  CBitArray blocks_;
};

}  // namespace plessa
