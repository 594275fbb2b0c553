#pragma once
// Where a chip's stored bad block table may go: a fixed, pseudo-random list
// of (block, page) places that the controller firmware derives the same way,
// so that it finds the table again without a directory. The list depends
// only on the part's geometry traits, never on the bad blocks; the first
// place whose block is good and whose page takes part in that block's page
// pattern holds the table.

#include <cstdint>
#include <vector>

#include "cardsdk/flash/block_geometry.h"

namespace plessa {

struct CFlashPhysicalAddress {
  unsigned chip = 0;
  std::uint16_t block = 0;
  std::uint16_t page = 0;

  friend bool operator==(const CFlashPhysicalAddress&, const CFlashPhysicalAddress&) = default;
};

inline constexpr std::size_t kMaxPlacementCandidates = 513;

// The two 16-bit scramblers of the placement walk.
std::uint16_t placement_scramble_row(std::uint32_t h);
std::uint16_t placement_scramble_column(std::uint16_t x);

// Pages per block as the controller rounds it for row addresses
// (192 -> 256, 384 -> 512, else unchanged).
std::uint32_t rounded_pages_per_block(std::uint32_t pages_per_block);

// The candidates of a chip, in order (at most 513). `block_mask` is trait
// word 26: places whose row number shares a bit with it are left out, and so
// are pages past the block and blocks of a die gap.
std::vector<CFlashPhysicalAddress> placement_candidates(unsigned chip, const FlashBlockGeometry& geometry,
                                                        std::uint32_t block_mask);

}  // namespace plessa
