#pragma once
// A LUT zone as the records describe it: its type (1 = one chip, 2 = two
// chips interleaved), first logical block, block count and the chips that
// own its blocks (0xFF where there is no second chip). Whatever object the
// budget uses for its zones is turned into these before the records are
// built, so the records do not depend on how the zones were cut.

#include <cstdint>
#include <vector>

#include "cardsdk/cardsys/layout_budget.h"

namespace plessa {

struct RecordZone {
  static constexpr std::uint8_t kNoChip = 0xFF;

  std::uint8_t type = 1;
  std::uint32_t first_block = 0;
  std::uint32_t block_count = 0;
  std::uint8_t first_chip = 0;
  std::uint8_t second_chip = kNoChip;

  // First sector of the zone for blocks of `block_kib` KiB (2b sectors each).
  std::uint32_t first_sector(std::uint32_t block_kib) const noexcept { return first_block * block_kib * 2; }
  friend bool operator==(const RecordZone&, const RecordZone&) = default;
};

// The zones in order, each starting where the previous one ends.
std::vector<RecordZone> record_zones(const std::vector<LayoutZone>& zones);

}  // namespace plessa
