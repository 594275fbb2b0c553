#pragma once
// The speed table: nine values from [Speed Class] under the flash's ID
// text (at least 15 integers), chosen by the number of chips.
//   entry 0 speed class code, 1 performance move, 2 AU size code
//     (items 0-2 for one chip, 3-5 for two, 6-8 for more);
//   entries 3/4 a System Entry byte by SCR version (items 9, 10);
//   entries 5-8 a System Entry byte by plane/interleave count 1, 2, 4,
//     other (items 11-14).

#include <array>
#include <cstdint>
#include <string>

#include "cardsdk/settings/ini_file.h"

namespace plessa {

struct SpeedTable {
  std::array<std::uint32_t, 9> entries{};
  std::wstring key;  // the flash ID text it was read under, for messages

  std::uint32_t speed_class() const noexcept { return entries[0]; }
  std::uint32_t performance_move() const noexcept { return entries[1]; }
  std::uint32_t au_size() const noexcept { return entries[2]; }
};

SpeedTable read_speed_table(CIniFile& settings, const std::wstring& flash_id_text, unsigned chip_count);

}  // namespace plessa
