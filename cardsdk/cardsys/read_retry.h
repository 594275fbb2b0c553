#pragma once
// Read-retry data for the System Entry: four control bytes and a 180-byte
// table of read-retry settings. Parts without read retry (traits word 22
// zero) get zero control bytes and an empty (0xFF) table; Samsung parts
// whose first card system value is zero use the firmware's built-in table;
// every other part with read retry takes both from ReadRetryTable.ini.

#include <array>
#include <cstdint>

#include "cardsdk/cardsys/register_inputs.h"
#include "cardsdk/settings/ini_file.h"

namespace plessa {

struct ReadRetryData {
  std::array<std::uint8_t, 4> control{};
  std::array<std::uint8_t, 180> table{};
};

// Whether the part's data comes from ReadRetryTable.ini.
bool read_retry_needs_file(const RegisterFlashFigures& flash);

// From ReadRetryTable.ini (the scrambled file of the configuration root):
// [Control] under the flash ID text gives 4 bytes, [Read Retry Table] under
// the same key the table (at most 180 values used, the rest 0xFF). Values
// beyond a byte are CIniFileError 0x4000003.
ReadRetryData read_retry_from_file(CIniFile& read_retry_table, const std::wstring& flash_id_text);

// The data of a part that needs no file: none, or the built-in table.
ReadRetryData read_retry_without_file(const RegisterFlashFigures& flash);

}  // namespace plessa
