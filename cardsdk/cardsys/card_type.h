#pragma once
// Which card the registers claim to be: standard or high capacity, SD 1.1
// forced for cards between 2 and 4 GiB, SD or MMC. Capacities in bytes.

#include <cstdint>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

// [Card Type] "Specify" nonzero fixes the type by "High Capacity Card";
// otherwise the card is high capacity from 2 GiB on, or from 4 GiB on when
// "Force SD1.1 for 4GB" is nonzero.
bool is_high_capacity(CIniFile& settings, std::uint64_t capacity);

// "Force SD1.1 for 4GB" nonzero and 2 GiB <= capacity < 4 GiB.
bool is_forced_sd11(CIniFile& settings, std::uint64_t capacity);

// [System] "MMC Card En" nonzero: an MMC card instead of an SD card.
bool is_mmc_card(CIniFile& settings);

}  // namespace plessa
