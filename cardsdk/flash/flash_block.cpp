/*
 * Keeps block numbers per chip in insertion order, duplicates included; lookups are linear scans
 * of one chip's list.
 */
#include "cardsdk/flash/flash_block.h"

#include <algorithm>

#include "cardsdk/flash/chip_position.h"

namespace plessa {

void CFlashBlock::add(unsigned chip, std::uint16_t block) {
  check_chip_position(chip);
  chips_[chip].push_back(block);
}

const CFlashBlock::Blocks& CFlashBlock::blocks(unsigned chip) const {
  // A static empty list lets chips with no entry return a reference without inserting one.
  static const Blocks none;
  const auto found = chips_.find(chip);
  return found == chips_.end() ? none : found->second;
}

bool CFlashBlock::contains(unsigned chip, std::uint16_t block) const {
  const Blocks& list = blocks(chip);
  return std::find(list.begin(), list.end(), block) != list.end();
}

std::size_t CFlashBlock::block_count() const noexcept {
  std::size_t total = 0;
  for (const auto& [chip, list] : chips_) total += list.size();
  return total;
}

}  // namespace plessa
