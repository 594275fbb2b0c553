/*
 * Adapts the stored-table reader and writer to the StoredTables interface, caching the
 * controller's single read of all tables and turning physical placements into block numbers.
 */
#include "cardsdk/flash/controller_stored_tables.h"

#include "cardsdk/flash/physical_address.h"
#include "cardsdk/flash/traits_geometry.h"

namespace plessa {
namespace {

// Trait word 26: the row bits a table may never be placed on.
constexpr std::size_t kBlockMaskTrait = 26;

}  // namespace

std::optional<TableBlocks> ControllerStoredTables::read_table(unsigned chip, CBlockMapArray& chip_map) {
  // Read lazily, on the first call only; later calls, for any chip, reuse this result.
  if (!contents_) contents_ = read_stored_tables(channel_, flash_);
  const auto record = contents_->records.find(chip);
  // A chip with no record, or flagged in missing_mask, gives nothing and leaves chip_map
  // untouched.
  if (record == contents_->records.end() || (contents_->missing_mask & (1u << chip)) != 0) return std::nullopt;
  chip_map = contents_->map.chip(chip);
  return TableBlocks{record->second.table_block, record->second.build_block};
}

std::vector<std::uint16_t> ControllerStoredTables::placement_candidates(unsigned chip) const {
  std::vector<std::uint16_t> blocks;
  for (const CFlashPhysicalAddress& place :
       plessa::placement_candidates(chip, block_geometry_of(flash_), flash_.word(kBlockMaskTrait)))
    blocks.push_back(place.block);
  return blocks;
}

void write_tables_into_slot(CProducerCmd& channel, const CFlash& flash, CFlashBlockMap& map,
                            const CFlashBlock& set_a, const CFlashBlock& set_b,
                            std::array<TableBlocks, 4>& table_blocks, int device_index) {
  // at() throws std::out_of_range for a chip past 3 rather than writing outside the array.
  for (const StoredTablePlace& place : write_stored_tables(channel, flash, map, set_a, set_b, device_index))
    table_blocks.at(place.chip) = TableBlocks{place.table_block, place.build_block};
}

}  // namespace plessa
