#pragma once
// Knowing a card's bad blocks at the start of an open: the chips whose
// stored table reads back keep that table's map; the other present chips
// are scanned by the controller, and the scan is merged into the slot's map.
// Each present chip then gets its two table blocks, and the slot notes
// whether its map holds any defect.

#include <array>
#include <string>

#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/flash_block_map.h"
#include "cardsdk/flash/stored_tables.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

// The bad block bookkeeping of a device slot.
struct SlotBadBlocks {
  CFlashBlockMap map;
  std::array<TableBlocks, 4> table_blocks{};
  bool map_has_defects = false;
};

// With `read_stored` (every erase type but 2) the stored tables are tried
// first. Returns the mask of the chips that were scanned (bit i = position
// i); non-zero means their stored tables must be written again. Only
// present chips are ever in it. `flash_directory` holds BadBlkMark.ini.
unsigned create_bad_blocks(SlotBadBlocks& slot, CProducerCmd& channel, const CFlash& flash,
                           const std::wstring& flash_directory, StoredTables& tables, bool read_stored);

// A chip's table blocks: the first good placement candidate, and the lowest
// good block other than it (-1 where there is none).
TableBlocks choose_table_blocks(const CBlockMapArray& chip, const std::vector<std::uint16_t>& candidates);

}  // namespace plessa
