#pragma once
// The controller's bad block scan (command 0x0B under the BadBlk program):
// rounds of at most 256 blocks per chip, one answer sector per chip
// position, until every chip of the mask reached its last block. Bad blocks
// are cleared in the chip's map; the numbers of a die gap are skipped.

#include <cstdint>

#include "cardsdk/flash/flash_block_map.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

// Scans the chips of `mask` (bit i = chip position i), each of which must
// have a map in `map`. A round that makes no progress, an answer that lists
// more than 254 blocks or a number that is no block of the chip, and rounds
// running out before the scan ends throw CError 0x5000009
// "[Error] : Scan bad block.". The BadBlk program and the parameter sector
// must be in place.
void scan_bad_blocks(CProducerCmd& channel, CFlashBlockMap& map, unsigned mask);

}  // namespace plessa
