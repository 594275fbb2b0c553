#pragma once
// The failure to open a disk back end (CError -1); the transfer failures are
// those of the sector interface (cardsdk/base/storage_cmd.h).

#include <string>

#include "cardsdk/base/storage_cmd.h"

namespace plessa {

// "[Error] : Cannot open USB drive, <path>"
[[noreturn]] void throw_open_failure(const std::wstring& path);

}  // namespace plessa
