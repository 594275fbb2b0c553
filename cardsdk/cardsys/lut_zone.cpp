/*
 * Implements CLUTZone's lookups against a logical-to-physical list and its conversion to and from
 * the budget's LayoutZone; lut_zones_of gives each zone its index and a first logical block equal
 * to the sum of the zones before it.
 */
#include "cardsdk/cardsys/lut_zone.h"

#include "cardsdk/base/error.h"

namespace plessa {

CLUTZone::CLUTZone(unsigned index, std::uint32_t first_logical_block, std::uint32_t block_count,
                   std::uint8_t first_chip, std::uint8_t second_chip)
    : index_(index),
      first_logical_block_(first_logical_block),
      block_count_(block_count),
      first_chip_(first_chip),
      second_chip_(second_chip) {}

std::vector<CChipAndBlock> CLUTZone::owned_blocks(std::span<const std::uint16_t> logical_to_physical) const {
  // The list must reach the zone's end; a shorter one would be read past its end.
  if (logical_to_physical.size() < end_logical_block()) throw CError(L"Invalid LUT zone.");
  std::vector<CChipAndBlock> blocks;
  blocks.reserve(block_count_);
  for (std::uint32_t nth = 0; nth < block_count_; ++nth)
    blocks.push_back({chip_of(nth), logical_to_physical[first_logical_block_ + nth]});
  return blocks;
}

LayoutZone CLUTZone::layout_zone() const {
  LayoutZone zone;
  zone.type = type();
  zone.chips.push_back(first_chip_);
  if (type() == kTwoChips) zone.chips.push_back(second_chip_);
  zone.blocks = block_count_;
  return zone;
}

std::vector<CLUTZone> lut_zones_of(const std::vector<LayoutZone>& zones) {
  std::vector<CLUTZone> numbered;
  std::uint32_t first = 0;
  for (const LayoutZone& zone : zones) {
    // The type must equal the number of chips listed, so type 2 with one chip is rejected.
    if (zone.chips.empty() || zone.chips.size() != zone.type) throw CError(L"Invalid LUT zone.");
    const auto second = zone.type == 2 ? static_cast<std::uint8_t>(zone.chips[1]) : CLUTZone::kNoChip;
    numbered.emplace_back(static_cast<unsigned>(numbered.size()), first, zone.blocks,
                          static_cast<std::uint8_t>(zone.chips[0]), second);
    first += zone.blocks;
  }
  return numbered;
}

}  // namespace plessa
