/*
 * Reads the [Speed Class] integers for one flash and keeps nine: three picked by chip count, then
 * items 9 to 14 as they are.
 */
#include "cardsdk/cardsys/speed_table.h"

namespace plessa {

namespace {

constexpr std::size_t kSpeedItems = 15;

// Three or more chips, and also zero, share items 6 to 8.
std::size_t first_item_for(unsigned chip_count) {
  if (chip_count == 1) return 0;
  if (chip_count == 2) return 3;
  return 6;
}

}  // namespace

SpeedTable read_speed_table(CIniFile& settings, const std::wstring& flash_id_text, unsigned chip_count) {
  const std::vector<unsigned> items = settings.read_ints(L"Speed Class", flash_id_text, kSpeedItems);
  SpeedTable table;
  table.key = flash_id_text;
  const std::size_t first = first_item_for(chip_count);
  for (std::size_t i = 0; i < 3; ++i) table.entries[i] = items[first + i];
  for (std::size_t i = 3; i < 9; ++i) table.entries[i] = items[i + 6];
  return table;
}

}  // namespace plessa
