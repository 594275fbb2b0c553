#pragma once
// One logical zone of the user area: a run of logical blocks that the
// firmware maps onto one chip, or onto two chips taking turns block by
// block. Zones follow each other without gaps, zone 0 first.

#include <cstdint>
#include <span>
#include <vector>

#include "cardsdk/cardsys/chip_and_block.h"
#include "cardsdk/cardsys/layout_budget.h"

namespace plessa {

class CLUTZone {
 public:
  static constexpr std::uint8_t kOneChip = 1;
  static constexpr std::uint8_t kTwoChips = 2;
  static constexpr std::uint8_t kNoChip = 0xFF;

  CLUTZone() = default;
  // A one-chip zone (`second_chip` kNoChip) or a two-chip one.
  CLUTZone(unsigned index, std::uint32_t first_logical_block, std::uint32_t block_count, std::uint8_t first_chip,
           std::uint8_t second_chip = kNoChip);

  unsigned index() const noexcept { return index_; }
  // 1: one chip; 2: two chips, the first chip serving even logical blocks.
  std::uint8_t type() const noexcept { return second_chip_ == kNoChip ? kOneChip : kTwoChips; }
  std::uint32_t first_logical_block() const noexcept { return first_logical_block_; }
  std::uint32_t block_count() const noexcept { return block_count_; }
  std::uint32_t end_logical_block() const noexcept { return first_logical_block_ + block_count_; }
  // A block holds 2b sectors (b = logical block size in KiB).
  std::uint64_t first_sector(std::uint32_t block_kib) const noexcept {
    return std::uint64_t{first_logical_block_} * 2 * block_kib;
  }
  std::uint8_t first_chip() const noexcept { return first_chip_; }
  std::uint8_t second_chip() const noexcept { return second_chip_; }
  // The chip that holds the zone's n-th logical block.
  std::uint8_t chip_of(std::uint32_t nth) const noexcept {
    return (type() == kTwoChips && nth % 2 == 1) ? second_chip_ : first_chip_;
  }
  // The physical blocks the zone owns, in logical order, from the card's
  // logical-to-physical list (one 16-bit block number per logical block).
  // A list too short for the zone is CError -1 "Invalid LUT zone.".
  std::vector<CChipAndBlock> owned_blocks(std::span<const std::uint16_t> logical_to_physical) const;

  // The zone as the block layout takes it.
  LayoutZone layout_zone() const;

  friend bool operator==(const CLUTZone&, const CLUTZone&) = default;

 private:
  unsigned index_ = 0;
  std::uint32_t first_logical_block_ = 0;
  std::uint32_t block_count_ = 0;
  std::uint8_t first_chip_ = kNoChip;
  std::uint8_t second_chip_ = kNoChip;
};

// Numbers the zones of a layout in order, each starting where the previous
// one ends.
std::vector<CLUTZone> lut_zones_of(const std::vector<LayoutZone>& zones);

}  // namespace plessa
