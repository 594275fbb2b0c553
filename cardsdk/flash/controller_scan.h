#pragma once
// The controller's bad block scan of some chips: the bad block program is
// loaded (with the parameter sector again after a download), and the chips
// are scanned in rounds of command 0x0B after the bad block mark
// configuration, or, for reference maker 0x4A, by the bitmap transfer of its
// own bad block program.

#include <string>

#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/flash_block_map.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

// A fresh map of the chips of `mask` (present chips only) with their bad
// blocks cleared. `flash_directory` holds BadBlkMark.ini.
CFlashBlockMap controller_scan(CProducerCmd& channel, const CFlash& flash, const std::wstring& flash_directory,
                               unsigned mask);

}  // namespace plessa
