#pragma once
// The MMC extended CSD (512 bytes): the fields of [MMC Register] "Ext CSD"
// and the sector count of a card above 2 GiB.

#include <array>
#include <cstdint>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

using ExtCsdImage = std::array<std::uint8_t, 512>;

// "Ext CSD" holds 19 byte values: S_CMD_SET (504), the minimum performance
// fields (210-205), the power classes (203-200), CARD_TYPE (196),
// CSD_STRUCTURE (194), EXT_CSD_REV (192), CMD_SET (191), CMD_SET_REV (189),
// POWER_CLASS (187), HS_TIMING (185), BUS_WIDTH (183). SEC_COUNT (212-215,
// low byte first) is the user capacity in sectors above 2 GiB, else 0; a
// count past 32 bits is CError 0x2000003.
ExtCsdImage build_ext_csd(CIniFile& settings, std::uint64_t user_capacity);

}  // namespace plessa
