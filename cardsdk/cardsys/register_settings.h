#pragma once
// Reads of register values from the card settings: lists whose items must
// fit a byte or a 16-bit word, and the names of the sections the registers
// read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

// `count` numbers (CIniFile::read_ints), each at most `maximum`; a larger
// one is CIniFileError 0x4000003 naming the value, the key and the section.
std::vector<unsigned> read_bounded_ints(CIniFile& settings, const std::wstring& section, const std::wstring& key,
                                        std::size_t count, unsigned maximum);
std::vector<std::uint8_t> read_register_bytes(CIniFile& settings, const std::wstring& section,
                                              const std::wstring& key, std::size_t count);
// Throws the same error for a single value.
void check_bounded(CIniFile& settings, const std::wstring& section, const std::wstring& key, unsigned value,
                   unsigned maximum);

// Whether an integer key is nonzero.
bool read_flag(CIniFile& settings, const std::wstring& section, const std::wstring& key);

}  // namespace plessa
