#pragma once
// The bitmap form of the bad block scan, which the bad block program for
// reference maker 0x4A answers: the command sector's bytes 0-3 are the
// presence flags (1 or 0) of chips 0-3, and the four answer sectors (one
// per chip position) start with a 256-byte bitmap of blocks 0-2047, most
// significant bit first within each byte; a set bit marks the block bad.

#include <cstdint>
#include <span>

#include "cardsdk/flash/flash_block_map.h"
#include "cardsdk/io/maker_protocol.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

inline constexpr std::uint32_t kBitmapScanBlocks = 2048;

// Presence flag i set for chip i of `mask`.
CommandSector bad_block_bitmap_command(unsigned mask);

// Marks the bitmap's bad blocks bad in `chip`. Bits of numbers that are no
// blocks of the chip (at or past its block count, or in a die gap) are not
// applied.
void apply_bad_block_bitmap(CBlockMapArray& chip, std::span<const std::uint8_t> answer);

// Sends the command for the chips of `mask` (each with a map in `map`) and
// applies their answers. The bad block program and the parameter sector
// must be in place.
void scan_bad_block_bitmaps(CProducerCmd& channel, CFlashBlockMap& map, unsigned mask);

}  // namespace plessa
