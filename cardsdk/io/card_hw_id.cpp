/*
 * Maps a controller type number to its hardware id object. The six supported types each get their
 * tabled class, and the eight recognised but unsupported types throw an error naming their model.
 * Any other number throws an error that quotes the number itself.
 */
#include "cardsdk/io/card_hw_id.h"

#include <array>
#include <utility>

#include "cardsdk/base/error.h"

namespace plessa {

namespace {

// Pairs a controller type number with the model text that goes into the unsupported-type message.
struct UnsupportedType {
  int type;
  const wchar_t* model;
};

// Controllers of the family that this library recognises but cannot open.
constexpr std::array<UnsupportedType, 8> kUnsupported{{{4, L"KX861R0K"},
                                                      {6, L"RB410R0P"},
                                                      {7, L"KX861RW"},
                                                      {8, L"KX864"},
                                                      {10, L"KX861R1L"},
                                                      {11, L"KX864R1S"},
                                                      {16, L"KX894R0K"},
                                                      {17, L"KX891R0K"}}};

}  // namespace

// The type numbers do not follow the model order: for example, 12 gives KX880R0P while 0 gives
// KX880R1S.
std::unique_ptr<CCardHwId> create_card_hw_id(int controller_type) {
  switch (controller_type) {
    case 12: return std::make_unique<CKX880R0PHwId>();
    case 0: return std::make_unique<CKX880R1SHwId>();
    case 14: return std::make_unique<CKX883R0MHwId>();
    case 1: return std::make_unique<CKX883R1THwId>();
    case 13: return std::make_unique<CKX886R0NHwId>();
    case 2: return std::make_unique<CKX886R1VHwId>();
    default: break;
  }
  // Reached only when the switch did not return; a linear scan of the eight unsupported entries.
  for (const UnsupportedType& unsupported : kUnsupported) {
    if (unsupported.type == controller_type) {
      throw CError(error_code::controller_type,
                   std::wstring(L"Controller type is ") + unsupported.model + L", not KX880R0P.");
    }
  }
  // For example, type 3 is in neither the switch nor the table, so it ends here with "Incorrect
  // controller type = 3".
  throw CError(error_code::controller_type,
               L"[Error] : Incorrect controller type = " + std::to_wstring(controller_type));
}

}  // namespace plessa
