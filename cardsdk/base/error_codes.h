#pragma once
// The codes the card SDK raises. The top byte names the area, the low bytes
// number the case within it; the tool only compares a code with 0.

#include <cstdint>

namespace plessa::error_code {

inline constexpr int no_error = 0;
inline constexpr int generic = -1;  // a message-only error

// Card system builder: 0x2000001-0x2000009 (their messages belong to the builder).
inline constexpr int no_system_entry_block = 0x2000001;
inline constexpr int no_code_bank_block = 0x2000002;
inline constexpr int out_of_valid_blocks = 0x2000003;
inline constexpr int no_system_block = 0x2000005;
inline constexpr int no_user_data_block = 0x2000006;
inline constexpr int no_device_block = 0x2000007;
inline constexpr int no_lut_zone = 0x2000009;

// Settings files.
inline constexpr int ini_syntax = 0x4000000;  // missing delimiter, unclosed comment
inline constexpr int ini_section_missing = 0x4000001;
inline constexpr int ini_key_missing = 0x4000002;
inline constexpr int ini_not_integer = 0x4000003;
inline constexpr int ini_list_too_short = 0x4000004;

// Flash.
inline constexpr int no_active_chip = 0x5000001;
inline constexpr int flash_id_no_answer = 0x5000002;
inline constexpr int flash_id_mixed = 0x5000003;
inline constexpr int flash_timing_unreadable = 0x5000004;
inline constexpr int write_pattern_compare = 0x5000007;
inline constexpr int bad_block_scan = 0x5000009;
inline constexpr int too_many_bad_blocks = 0x500000a;

// Files.
inline constexpr int open_file = 0x6000000;

// User break and controller type.
inline constexpr int user_break = 0x9000000;
inline constexpr int controller_type = 0x9000005;
inline constexpr int flash_not_supported = 0x9000006;

// File system formatter (0x80000001 as the signed 32-bit code it is).
inline constexpr int invalid_file_system = static_cast<int>(std::uint32_t{0x80000001u});

}  // namespace plessa::error_code
