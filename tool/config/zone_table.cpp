#include "tool/config/zone_table.h"

namespace tarnbeck {

std::int32_t ZoneTable::zone_start(int file_index) const {
  return start_pages.at(static_cast<std::size_t>(file_index));
}

std::int32_t ZoneTable::zone_end(int file_index) const {
  if (file_index + 1 < kZoneCount) return start_pages.at(static_cast<std::size_t>(file_index + 1));
  return end_page;
}

ZoneTable zone_table_from_board(const BoardSettings& board) {
  ZoneTable zones;
  for (int i = 0; i < kZoneCount; ++i)
    zones.start_pages[static_cast<std::size_t>(i)] = board.files[static_cast<std::size_t>(i)].start_addr;
  zones.end_page = board.end_page;
  return zones;
}

}  // namespace tarnbeck
