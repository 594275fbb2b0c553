// The open steps of this build. Each layer of the opening plugs its
// operation in here; until a layer is built its step refuses to run, so an
// opening can never end as a success that wrote nothing to the card.
#include <cstdint>
#include <string>

#include "cardsdk/api/card_open_steps.h"
#include "cardsdk/api/card_system_source.h"
#include "cardsdk/base/error.h"
#include "cardsdk/cardsys/card_system_creation.h"

namespace plessa {

namespace {

[[noreturn]] void not_available(const wchar_t* step) {
  throw CError(error_code::generic, std::wstring(L"[Error] : ") + step + L" is not available in this library.");
}

class LibraryOpenSteps final : public CardOpenSteps {
 public:
  unsigned create_bad_blocks(CCardInfo&, bool) override { not_available(L"CreateBadBlock()"); }
  void erase_all_blocks(CCardInfo&, std::uint8_t*, CProgress&, CFlashBlock&) override {
    not_available(L"EraseAllBlock()");
  }
  void erase_all_good_blocks(CCardInfo&, std::uint8_t*, CProgress&, CFlashBlock&) override {
    not_available(L"EraseAllGoodBlock()");
  }
  void write_building_params(CCardInfo&) override { not_available(L"WriteBuildingParams()"); }
  void build_card_system(CCardInfo& slot, const FirstSystemSector&, CProgress& progress) override {
    create_card_system(card_system_source(slot), progress);
  }
};

}  // namespace

CardOpenSteps& library_open_steps() {
  static LibraryOpenSteps steps;
  return steps;
}

}  // namespace plessa
