/*
 * Lays the zones end to end: each zone's first block is the running total of the block counts
 * before it. Zones of 100 and 50 blocks start at blocks 0 and 100.
 */
#include "cardsdk/cardsys/record_zone.h"

namespace plessa {

std::vector<RecordZone> record_zones(const std::vector<LayoutZone>& zones) {
  std::vector<RecordZone> out;
  std::uint32_t next = 0;
  for (const LayoutZone& zone : zones) {
    RecordZone z;
    z.type = static_cast<std::uint8_t>(zone.type);
    z.first_block = next;
    z.block_count = zone.blocks;
    // Chips past the second are dropped. An empty list leaves first_chip 0 and second_chip 0xFF.
    if (!zone.chips.empty()) z.first_chip = static_cast<std::uint8_t>(zone.chips[0]);
    if (zone.chips.size() > 1) z.second_chip = static_cast<std::uint8_t>(zone.chips[1]);
    out.push_back(z);
    next += zone.blocks;
  }
  return out;
}

}  // namespace plessa
