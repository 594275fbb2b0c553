#pragma once
// The capacity the card claims. [Capacity] "Type" 1 rounds the raw user
// capacity down to a "bin" size: the first of [Capacity] "Bin Size" (8 sizes
// in MiB, descending) below the raw capacity whose file system, formatted
// on the smallest volume that fits, still holds at least that size of
// data. Any other type claims the raw user capacity.

#include <cstdint>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

// Bytes. No fitting size, or a result of 0, is CError 0x2000003
// "[Error] : Out of valid block count.".
std::uint64_t bin_capacity(CIniFile& settings, std::uint64_t raw_capacity);
std::uint64_t card_capacity(CIniFile& settings, std::uint64_t raw_capacity);

}  // namespace plessa
