#pragma once
// The bad block tables stored on the card, one table block per chip: the
// build-argument page, the BlockParams page and one bitmap per page pattern
// plus the two block sets of the card system builder. Writing them lets a
// later open skip the scan, and lets the controller firmware find its
// build block.

#include <cstdint>
#include <map>
#include <vector>

#include "cardsdk/flash/block_params.h"
#include "cardsdk/flash/flash.h"
#include "cardsdk/flash/flash_block.h"
#include "cardsdk/flash/flash_block_map.h"
#include "cardsdk/io/producer_cmd.h"

namespace plessa {

// Where a chip's table went.
struct StoredTablePlace {
  unsigned chip = 0;
  std::uint16_t table_block = 0;
  std::uint16_t build_block = 0;
  std::uint16_t page = 0;         // the build-argument page in the table block
  std::size_t candidate = 0;      // its index in the chip's placement candidates
  unsigned verify_failures = 0;   // blocks given up on before it
};

// Writes the table of every present chip in turn (each must have a map in
// `map`). A candidate whose table does not read back the same is erased,
// marked bad in `map` and the next one is tried; the third such failure on
// one chip is passed on (CWriteFlashError, 0x5000007). Running out of
// candidates throws CError -1 "Fail to create building parameters.".
// `set_a` and `set_b` are the two block sets of the card system builder.
std::vector<StoredTablePlace> write_stored_tables(CProducerCmd& channel, const CFlash& flash, CFlashBlockMap& map,
                                                  const CFlashBlock& set_a, const CFlashBlock& set_b,
                                                  int device_index = 0);

struct StoredTableContents {
  CFlashBlockMap map;  // the chips whose table was usable
  CFlashBlock set_a;
  CFlashBlock set_b;
  std::map<unsigned, BlockParams> records;
  // Present chips without a usable table (bit i = chip position i): they
  // need a scan and a new table.
  unsigned missing_mask = 0;
};

// Reads and checks the table of every present chip. A table that is absent,
// not signed "BlockParams", marked by other tools where this controller
// cannot take it, or that does not fit the chip's geometry leaves the chip
// in `missing_mask`.
StoredTableContents read_stored_tables(CProducerCmd& channel, const CFlash& flash);

}  // namespace plessa
