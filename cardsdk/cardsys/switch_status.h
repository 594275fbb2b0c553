#pragma once
// The switch function status image (512 bytes) that the controller answers
// to a switch function query: [Switch Function Status] "Value" as 16-bit
// words, high byte first, the rest 0xFF.

#include <array>
#include <cstdint>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

using SwitchStatusImage = std::array<std::uint8_t, 512>;

// At least 102 values (fewer is the 0x4000004 list error), at most 256 (the
// image's room) and each at most 0xFFFF; either excess is CIniFileError
// 0x4000003 naming the key.
SwitchStatusImage build_switch_status(CIniFile& settings);

}  // namespace plessa
