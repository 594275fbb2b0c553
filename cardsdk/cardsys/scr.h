#pragma once
// The SD configuration register: one of four 8-byte images of [SD Register]
// ("SCR V1.0", "SCR V1.1", "SCR V2.0", "SCR V3.0"), chosen by the card.

#include <array>
#include <cstdint>

#include "cardsdk/cardsys/speed_table.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

using ScrImage = std::array<std::uint8_t, 8>;

// 1 for a card forced to SD 1.1; with "SCR Type" nonzero 2 up to 2 GiB, 3
// above 32 GiB, and between them 3 when "SD Spec Type" (default 0) is below
// 1, else 2 with the speed class code lowered to 3 at most; otherwise "SD
// Spec", which must be 0-3 (else CIniFileError 0x4000003 naming it).
unsigned scr_index(CIniFile& settings, std::uint64_t capacity, SpeedTable& speed);

// The image of the chosen index. Takes the speed table because one choice
// lowers its speed class code.
ScrImage build_scr(CIniFile& settings, std::uint64_t capacity, SpeedTable& speed);

}  // namespace plessa
