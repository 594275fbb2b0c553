#pragma once
// The failures of planning the block layout, each with its fixed message.

namespace plessa::layout_error {

[[noreturn]] void no_system_entry_block();
[[noreturn]] void no_code_bank_block();
[[noreturn]] void out_of_valid_blocks();
[[noreturn]] void no_system_block();
[[noreturn]] void no_user_data_block();
[[noreturn]] void no_device_block();
[[noreturn]] void no_lut_zone();
[[noreturn]] void no_active_chip();

}  // namespace plessa::layout_error
