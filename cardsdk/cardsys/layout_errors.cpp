/*
 * Each function throws a CError that carries its layout error code and a fixed message, so a
 * failed check can end with a single call.
 */
#include "cardsdk/cardsys/layout_errors.h"

#include "cardsdk/base/error.h"
#include "cardsdk/base/error_codes.h"

namespace plessa::layout_error {

// Thrown when the first active chip has no second table block to hold the system entry.
void no_system_entry_block() {
  throw CError(error_code::no_system_entry_block, L"[Error] : Cann't create system entry block.");
}
void no_code_bank_block() { throw CError(error_code::no_code_bank_block, L"[Error] : Cann't create code bank block."); }
// Thrown by check_budget when D is 0 or would need more than eight LUT Root blocks.
void out_of_valid_blocks() { throw CError(error_code::out_of_valid_blocks, L"[Error] : Out of valid block count."); }
void no_system_block() { throw CError(error_code::no_system_block, L"[Error] : Cann't create system block."); }
void no_user_data_block() { throw CError(error_code::no_user_data_block, L"[Error] : Cann't create user data block."); }
void no_device_block() { throw CError(error_code::no_device_block, L"[Error] : No more device blocks."); }
void no_lut_zone() { throw CError(error_code::no_lut_zone, L"[Error] : Cann't create LUT zone."); }
// The controller layer reports this one by its code alone.
void no_active_chip() { throw CError(error_code::no_active_chip, std::wstring{}); }

}  // namespace plessa::layout_error
