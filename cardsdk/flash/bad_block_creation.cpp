/*
 * Fills a slot's bad block map at the start of an open. Chips whose stored table reads back keep
 * that map, and the remaining present chips go to one controller scan, whose result is merged into
 * the map. After a scan, every present chip gets its table blocks again from the merged map.
 */
#include "cardsdk/flash/bad_block_creation.h"

#include <algorithm>

#include "cardsdk/flash/controller_scan.h"
#include "cardsdk/flash/traits_geometry.h"

namespace plessa {
namespace {

// Puts every chip's stored table into the slot's map; the chips without one
// come back as the mask to scan.
unsigned read_stored_tables(SlotBadBlocks& slot, const CFlash& flash, StoredTables& tables) {
  unsigned mask = 0;
  const FlashBlockGeometry geometry = block_geometry_of(flash);
  for (const unsigned chip : present_chips(flash)) {
    CBlockMapArray chip_map(geometry);
    // The table is read into a fresh map, so a failed read leaves nothing in the slot for that
    // chip.
    if (const std::optional<TableBlocks> blocks = tables.read_table(chip, chip_map)) {
      slot.map.set_chip(chip, std::move(chip_map));
      slot.table_blocks[chip] = *blocks;
    } else {
      mask |= 1u << chip;
    }
  }
  return mask;
}

}  // namespace

TableBlocks choose_table_blocks(const CBlockMapArray& chip, const std::vector<std::uint16_t>& candidates) {
  TableBlocks blocks;
  const auto first = std::find_if(candidates.begin(), candidates.end(), [&](std::uint16_t block) {
    return chip.is_block(block) && chip.is_good(block);
  });
  if (first != candidates.end()) blocks.first = *first;
  // Candidates {5, 9} with 5 bad and good blocks {0, 2, 9} give first 9 and second 0. With no good
  // candidate, first keeps its default.
  for (const std::uint16_t block : chip.good_blocks())
    if (block != blocks.first && (blocks.second < 0 || block < blocks.second)) blocks.second = block;
  return blocks;
}

unsigned create_bad_blocks(SlotBadBlocks& slot, CProducerCmd& channel, const CFlash& flash,
                           const std::wstring& flash_directory, StoredTables& tables, bool read_stored) {
  // Cleared first, so absent chips and chips that are not re-chosen keep defaults.
  slot.table_blocks.fill(TableBlocks{});
  unsigned mask = 0;
  if (read_stored) {
    mask = read_stored_tables(slot, flash, tables);
  } else {
    for (const unsigned chip : present_chips(flash)) mask |= 1u << chip;
  }
  if (mask != 0) {
    slot.map.merge(controller_scan(channel, flash, flash_directory, mask));
    // All present chips are chosen again here, including the ones read from storage; with mask 0
    // their stored blocks stay.
    for (const unsigned chip : present_chips(flash))
      slot.table_blocks[chip] = choose_table_blocks(slot.map.chip(chip), tables.placement_candidates(chip));
  }
  slot.map_has_defects = slot.map.has_defects();
  return mask;
}

}  // namespace plessa
