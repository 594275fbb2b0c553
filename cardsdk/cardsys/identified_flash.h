#pragma once
// The facts of an identified flash that the card system records carry, as
// plain values: per chip position whether a chip answered, its raw ID bytes
// and geometry code, and the ECC parity bytes per segment. Taken from a live
// CFlash when a card is opened, or written by hand to build the records of
// a card planned offline.

#include <array>
#include <cstdint>

#include "cardsdk/flash/flash.h"

namespace plessa {

struct IdentifiedChip {
  bool present = false;
  RawFlashId raw_id{};
  unsigned geometry_code = 0;  // 0 for no chip
};

struct IdentifiedFlash {
  std::array<IdentifiedChip, kChipPositions> chips{};
  std::uint32_t ecc_parity_bytes = 0;
};

IdentifiedFlash identified_flash_of(const CFlash& flash);

}  // namespace plessa
