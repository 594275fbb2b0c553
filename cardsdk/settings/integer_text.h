#pragma once
// Conversion of settings texts to integers. A text whose second character is
// 'x' or 'X' is read as an unsigned hexadecimal number ("0x1F" -> 31, "1x5" ->
// 1); any other text as a signed decimal number ("10x" -> 10). Leading
// white space is skipped and characters after the number are ignored, as
// ordinary stream extraction does.

#include <optional>
#include <string_view>

namespace plessa {

// The number, or nothing when the text holds none (or it does not fit).
// Hexadecimal values above 0x7FFFFFFF come back as their 32-bit pattern.
std::optional<int> parse_setting_integer(std::wstring_view text);

// The generic converter of lists and expressions: the number, or CError -1
// "[ Error] : Cann't convert empty string to integer." /
// "[Error] : Cann't convert \"<text>\" to integer.".
int convert_to_integer(std::wstring_view text);

}  // namespace plessa
