#pragma once
// The steps an opening of a card runs, as one small interface: the bad
// block bookkeeping, the erases, the stored bad block tables and the card
// system. The opening itself (open_card.h) decides which steps run and in
// which order; the steps do the work on the slot.

#include <array>
#include <cstdint>

#include "cardsdk/base/progress.h"
#include "cardsdk/flash/flash_block.h"

namespace plessa {

class CCardInfo;

using FirstSystemSector = std::array<std::uint8_t, 512>;

class CardOpenSteps {
 public:
  virtual ~CardOpenSteps() = default;

  // Fills the slot's bad block map, from the tables stored on the card when
  // `read_stored` is set and they are readable, else by a controller scan.
  // Returns the mask of the chips that were scanned (their stored tables
  // must then be written again).
  virtual unsigned create_bad_blocks(CCardInfo& slot, bool read_stored) = 0;
  // Erases every block of every present chip; blocks that fail go into
  // `failed`. `break_byte` is the caller's break flag byte as the export
  // received it (null: never set); another of its threads may set it.
  virtual void erase_all_blocks(CCardInfo& slot, std::uint8_t* break_byte, CProgress& progress,
                                CFlashBlock& failed) = 0;
  // Erases every good block except each chip's table block.
  virtual void erase_all_good_blocks(CCardInfo& slot, std::uint8_t* break_byte, CProgress& progress,
                                     CFlashBlock& failed) = 0;
  // Writes the bad block table of every present chip.
  virtual void write_building_params(CCardInfo& slot) = 0;
  // Builds the card system of the slot and writes its records.
  virtual void build_card_system(CCardInfo& slot, const FirstSystemSector& first_sector, CProgress& progress) = 0;
};

// The steps this build of the library has. A step whose layer is not part of
// it fails with CError -1 "[Error] : <step> is not available in this
// library." rather than letting an opening pass that did nothing.
CardOpenSteps& library_open_steps();

}  // namespace plessa
