// The open steps of this build. Each layer of the opening plugs its
// operation in here; until a layer is built its step refuses to run, so an
// opening can never end as a success that wrote nothing to the card.
#include <cstdint>
#include <string>

#include "cardsdk/api/card_open_steps.h"
#include "cardsdk/api/card_slot.h"
#include "cardsdk/api/config_root.h"
#include "cardsdk/base/break_flag.h"
#include "cardsdk/base/error.h"
#include "cardsdk/flash/bad_block_creation.h"
#include "cardsdk/flash/controller_stored_tables.h"
#include "cardsdk/flash/erase_all.h"

namespace plessa {

namespace {

[[noreturn]] void not_available(const wchar_t* step) {
  throw CError(error_code::generic, std::wstring(L"[Error] : ") + step + L" is not available in this library.");
}

class LibraryOpenSteps final : public CardOpenSteps {
 public:
  unsigned create_bad_blocks(CCardInfo& slot, bool read_stored) override {
    ControllerStoredTables tables(slot.channel(), slot);
    return plessa::create_bad_blocks(slot.bad_blocks(), slot.channel(), slot, flash_directory(slot.config_root()),
                                     tables, read_stored);
  }

  void erase_all_blocks(CCardInfo& slot, std::uint8_t* break_byte, CProgress& progress,
                        CFlashBlock& failed) override {
    plessa::erase_all_blocks(slot.channel(), slot, BreakFlag(break_byte), progress, failed);
  }

  void erase_all_good_blocks(CCardInfo& slot, std::uint8_t* break_byte, CProgress& progress,
                             CFlashBlock& failed) override {
    plessa::erase_all_good_blocks(slot.bad_blocks(), slot.channel(), slot, BreakFlag(break_byte), progress, failed);
  }

  void write_building_params(CCardInfo& slot) override {
    SlotBadBlocks& bad_blocks = slot.bad_blocks();
    write_tables_into_slot(slot.channel(), slot, bad_blocks.map, slot.system_blocks(), slot.spare_blocks(),
                           bad_blocks.table_blocks, slot.device_index());
    // A table candidate that failed its read-back is marked bad on the way.
    bad_blocks.map_has_defects = bad_blocks.map.has_defects();
  }

  // The card system's records are not part of this build yet.
  void build_card_system(CCardInfo&, const FirstSystemSector&, CProgress&) override {
    not_available(L"CreateCardSystem()");
  }
};

}  // namespace

CardOpenSteps& library_open_steps() {
  static LibraryOpenSteps steps;
  return steps;
}

}  // namespace plessa
