#pragma once
// Two reads of settings values beyond the typed reads of CIniFile: integer
// lists of "at least N" values that keep every value given (switch status
// images, read-retry tables, chip lists), and hexadecimal numbers written
// without "0x" (product revisions, system block items such as "0-01a0").

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

// Every number of the value; fewer than `minimum` is the plain CError
// 0x4000004 of the fixed-count read ("[Ini File Error] <path> : Actual
// integer count = <found>, not <minimum> when Read ...").
std::vector<unsigned> read_ints_at_least(CIniFile& settings, const std::wstring& section, const std::wstring& key,
                                         std::size_t minimum);

// The whole value as hexadecimal digits (no prefix, at most 8 digits). An
// empty value or any other character is CIniFileError 0x4000003.
std::uint32_t parse_hex_setting(const std::wstring& text, const std::wstring& path);
std::uint32_t read_hex(CIniFile& settings, const std::wstring& section, const std::wstring& key);

}  // namespace plessa
