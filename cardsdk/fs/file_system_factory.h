#pragma once
// Chooses the formatter for a [File System] "Type" and a card size.

#include <cstdint>
#include <memory>
#include <string_view>

#include "cardsdk/fs/file_system.h"

namespace plessa {

// Types 0 and 1 choose by size (0: SD rules, 1: desktop rules for FAT, SD
// rules for exFAT); 2-8 name one formatter. Any other type throws CError -1
// "Incorrect File System Type".
std::unique_ptr<CFileSystem> make_file_system(int type, std::uint32_t card_sectors, std::uint32_t volume_serial,
                                              std::string_view label);

}  // namespace plessa
