#pragma once
// What the bad block creation needs from the bad block tables stored on the
// card: reading a chip's table, and the blocks where a chip's table may be
// placed. ControllerStoredTables (controller_stored_tables.h) reads them
// from the card; NoStoredTables stands in where there are none (every chip
// is scanned).

#include <cstdint>
#include <optional>
#include <vector>

#include "cardsdk/flash/block_map_array.h"

namespace plessa {

// The two blocks that hold a chip's table; -1 for none.
struct TableBlocks {
  int first = -1;
  int second = -1;
  friend bool operator==(const TableBlocks&, const TableBlocks&) = default;
};

class StoredTables {
 public:
  virtual ~StoredTables() = default;
  // Reads the chip's stored table into `chip_map` (shaped for the chip) and
  // returns the blocks that hold it; nothing when the chip has no usable
  // table (`chip_map` is then not used).
  virtual std::optional<TableBlocks> read_table(unsigned chip, CBlockMapArray& chip_map) = 0;
  // The blocks a chip's table may be placed in, in order of preference.
  virtual std::vector<std::uint16_t> placement_candidates(unsigned chip) const = 0;
};

class NoStoredTables final : public StoredTables {
 public:
  std::optional<TableBlocks> read_table(unsigned, CBlockMapArray&) override { return std::nullopt; }
  std::vector<std::uint16_t> placement_candidates(unsigned) const override { return {}; }
};

}  // namespace plessa
