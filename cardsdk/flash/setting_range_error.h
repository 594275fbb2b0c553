#pragma once
// Settings values that parse but cannot be used (a zero that would be
// divided by, a count that would read past a table) are refused with a
// message naming the file, section and key.

#include <string>

namespace plessa {

// CError -1 "[Ini File Error] <file>\n : \"<key>\" in the [<section>]: <what>
// = <value> is out of range."
[[noreturn]] void throw_setting_out_of_range(const std::wstring& file, const std::wstring& section,
                                             const std::wstring& key, const std::wstring& what, long long value);

}  // namespace plessa
