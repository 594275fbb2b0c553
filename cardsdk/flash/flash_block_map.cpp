/*
 * Holds one block map per chip position, created by shaped or set_chip, and answers good and bad
 * queries across them. The chip lookups throw for an absent chip, while is_good reads it as not
 * good.
 */
#include "cardsdk/flash/flash_block_map.h"

#include "cardsdk/base/error.h"
#include "cardsdk/flash/chip_position.h"

namespace plessa {

// A repeated position replaces the earlier map with an equal fresh one.
CFlashBlockMap CFlashBlockMap::shaped(const FlashBlockGeometry& geometry, std::span<const unsigned> chips) {
  CFlashBlockMap map;
  for (unsigned position : chips) map.set_chip(position, CBlockMapArray(geometry));
  return map;
}

const CBlockMapArray& CFlashBlockMap::chip(unsigned chip) const {
  const auto found = chips_.find(chip);
  if (found == chips_.end()) throw CError(L"Invalid chip position.");
  return found->second;
}

CBlockMapArray& CFlashBlockMap::chip(unsigned chip) {
  const auto found = chips_.find(chip);
  if (found == chips_.end()) throw CError(L"Invalid chip position.");
  return found->second;
}

void CFlashBlockMap::set_chip(unsigned chip, CBlockMapArray map) {
  check_chip_position(chip);
  chips_.insert_or_assign(chip, std::move(map));
}

// Each chip in scanned replaces that whole chip map; chips not scanned keep theirs.
void CFlashBlockMap::merge(const CFlashBlockMap& scanned) {
  for (const auto& [position, map] : scanned.chips_) set_chip(position, map);
}

void CFlashBlockMap::add_bad_blocks(const CFlashBlock& blocks) {
  for (const auto& [position, list] : blocks.chips()) {
    const CBlockMapArray& map = chip(position);
    for (std::uint16_t block : list) {
      // All entries are checked before any mark, so one block past the address space or an absent
      // chip leaves every map unchanged.
      if (block >= map.geometry().address_space()) throw CError(L"Invalid position in bit array.");
    }
  }
  for (const auto& [position, list] : blocks.chips()) {
    CBlockMapArray& map = chip(position);
    for (std::uint16_t block : list) map.mark_bad(block);
  }
}

bool CFlashBlockMap::is_good(unsigned chip, std::uint32_t block) const {
  const auto found = chips_.find(chip);
  return found != chips_.end() && found->second.is_good(block);
}

// Sums over the chip maps held; absent positions add nothing.
std::uint32_t CFlashBlockMap::bad_block_count() const {
  std::uint32_t total = 0;
  for (const auto& [position, map] : chips_) total += map.bad_block_count();
  return total;
}

std::uint32_t CFlashBlockMap::good_block_count() const {
  std::uint32_t total = 0;
  for (const auto& [position, map] : chips_) total += map.good_block_count();
  return total;
}

bool CFlashBlockMap::has_defects() const {
  for (const auto& [position, map] : chips_) {
    if (map.has_defects()) return true;
  }
  return false;
}

}  // namespace plessa
