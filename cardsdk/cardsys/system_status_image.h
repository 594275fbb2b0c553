#pragma once
// The system status image (512 bytes, sector 3 of the System Entry page):
// the firmware's 256-byte permutation table, the content-protection entry
// at 320-326 and the card identity (SD CID bytes 0, 1, 2, 8, 9, 10, 11, 12:
// manufacturer, OEM id, revision, serial number) at 400-407.

#include <array>
#include <cstdint>

#include "cardsdk/cardsys/crc7.h"

namespace plessa {

using SystemStatusImage = std::array<std::uint8_t, 512>;
using ContentProtectionEntry = std::array<std::uint8_t, 7>;

// The permutation table the controller firmware expects (each value once).
const std::array<std::uint8_t, 256>& system_status_permutation();

// Without content protection the entry stays zero.
SystemStatusImage build_system_status_image(const RegisterImage& sd_cid, const ContentProtectionEntry& protection = {});

}  // namespace plessa
