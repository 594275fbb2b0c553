#pragma once
// The stored bad block tables as the bad block creation sees them, read
// through the controller: the tables of all present chips are read once, on
// the first chip asked for, and handed out chip by chip. The card system
// builder's two block sets of the chips with a table are kept as read.

#include <array>
#include <optional>

#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/stored_table_io.h"
#include "cardsdk/flash/stored_tables.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

class ControllerStoredTables final : public StoredTables {
 public:
  // `channel` and `flash` must outlive this object; `flash` is identified.
  ControllerStoredTables(CProducerCmd& channel, const CFlash& flash) : channel_(channel), flash_(flash) {}

  std::optional<TableBlocks> read_table(unsigned chip, CBlockMapArray& chip_map) override;
  std::vector<std::uint16_t> placement_candidates(unsigned chip) const override;

  // What the last read found; empty before any read.
  const std::optional<StoredTableContents>& contents() const { return contents_; }

 private:
  CProducerCmd& channel_;
  const CFlash& flash_;
  std::optional<StoredTableContents> contents_;
};

// Writes the table of every present chip (write_stored_tables) and notes in
// `table_blocks` where each went: its table block and its build block.
void write_tables_into_slot(CProducerCmd& channel, const CFlash& flash, CFlashBlockMap& map,
                            const CFlashBlock& set_a, const CFlashBlock& set_b,
                            std::array<TableBlocks, 4>& table_blocks, int device_index = 0);

}  // namespace plessa
