#pragma once
// Small pieces for the JSON lines the simulator prints (trace records, card
// states): quoted strings with escapes, and 64-bit digests as hex text.

#include <cstdint>
#include <string>
#include <string_view>

namespace qvsim {

// Appends `text` as a JSON string literal (quotes, backslashes and control
// characters escaped).
void append_json_string(std::string& out, std::string_view text);

// 16 lowercase hexadecimal digits.
std::string hex64(std::uint64_t value);

}  // namespace qvsim
