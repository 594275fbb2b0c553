#pragma once
// The serial-number sector of a card: sector 0x18000 holds a production
// serial number (its characters, then zero bytes) once a station wrote one.
// A fresh card holds zeros there.

#include <cstdint>
#include <string_view>

#include "sim/sd_card.h"

namespace qvsim {

inline constexpr std::uint64_t kSerialNumberSector = 0x18000;

// Stores `number` (at most 512 bytes) at the start of the serial-number sector.
void store_card_serial(SdCard& card, std::string_view number);

}  // namespace qvsim
