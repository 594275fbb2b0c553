// The open steps of this build: each layer of the opening plugs its
// operation in here.
#include <cstdint>

#include "cardsdk/api/card_open_steps.h"
#include "cardsdk/api/card_slot.h"
#include "cardsdk/api/card_system_source.h"
#include "cardsdk/api/config_root.h"
#include "cardsdk/base/break_flag.h"
#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/card_system_creation.h"
#include "cardsdk/flash/bad_block_creation.h"
#include "cardsdk/flash/controller_stored_tables.h"
#include "cardsdk/flash/erase_all.h"

namespace plessa {

namespace {

// Forwards each open step to its layer, passing the slot's channel, the slot itself as the flash
// description, and its bad block record.
class LibraryOpenSteps final : public CardOpenSteps {
 public:
  unsigned create_bad_blocks(CCardInfo& slot, bool read_stored) override {
    // The stored tables object wraps the channel and the flash for this one call and is gone when
    // the step returns.
    ControllerStoredTables tables(slot.channel(), slot);
    return plessa::create_bad_blocks(slot.bad_blocks(), slot.channel(), slot, flash_directory(slot.config_root()),
                                     tables, read_stored);
  }

  void erase_all_blocks(CCardInfo& slot, std::uint8_t* break_byte, CProgress& progress,
                        CFlashBlock& failed) override {
    // Wrapping the caller's byte in a BreakFlag lets the erase stop on request; a null byte never
    // stops it.
    plessa::erase_all_blocks(slot.channel(), slot, BreakFlag(break_byte), progress, failed);
  }

  void erase_all_good_blocks(CCardInfo& slot, std::uint8_t* break_byte, CProgress& progress,
                             CFlashBlock& failed) override {
    // This erase takes the bad block record, and open_card calls it only after create_bad_blocks
    // has run.
    plessa::erase_all_good_blocks(slot.bad_blocks(), slot.channel(), slot, BreakFlag(break_byte), progress, failed);
  }

  void write_building_params(CCardInfo& slot) override {
    SlotBadBlocks& bad_blocks = slot.bad_blocks();
    write_tables_into_slot(slot.channel(), slot, bad_blocks.map, slot.system_blocks(), slot.spare_blocks(),
                           bad_blocks.table_blocks, slot.device_index());
    // A table candidate that failed its read-back is marked bad on the way.
    bad_blocks.map_has_defects = bad_blocks.map.has_defects();
  }

  void build_card_system(CCardInfo& slot, const FirstSystemSector&, CProgress& progress) override {
    // The first system sector is ignored. The source is built and consumed in the same statement,
    // so its pointers into the slot stay valid throughout.
    create_card_system(card_system_source(slot), progress);
  }
};

}  // namespace

CardOpenSteps& library_open_steps() {
  // One instance without state serves every table and every slot.
  static LibraryOpenSteps steps;
  return steps;
}

}  // namespace plessa
