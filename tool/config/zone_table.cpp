/*
 * Builds and checks the page zones of a board's files. zone_table_from_board copies each
 * configured file's StartAddr and the board's EndPage, and zone_end derives a zone's end from the
 * next file's start. zone_order_problem checks the ascending order those zones rely on and returns
 * the first break as text.
 */
#include "tool/config/zone_table.h"

#include <algorithm>
#include <cstdio>

namespace tarnbeck {

namespace {

// A negative MaxFileCount gives no zones and one above seven is capped, so both loops stay within
// the seven zone entries.
int zoned_files(const BoardSettings& board) { return std::clamp(board.max_file_count, 0, kZoneCount); }

}  // namespace

std::int32_t ZoneTable::zone_start(int file_index) const {
  return start_pages.at(static_cast<std::size_t>(file_index));
}

std::int32_t ZoneTable::zone_end(int file_index) const {
  (void)start_pages.at(static_cast<std::size_t>(file_index));  // range check
  // Valid indices at or above file_count give 0, an empty zone.
  if (file_index >= file_count) return 0;
  // Example: with file_count 3, file 1 ends at start_pages[2] and file 2 ends at end_page.
  if (file_index + 1 < file_count) return start_pages.at(static_cast<std::size_t>(file_index + 1));
  return end_page;
}

ZoneTable zone_table_from_board(const BoardSettings& board) {
  ZoneTable zones;
  zones.file_count = zoned_files(board);
  for (int i = 0; i < zones.file_count; ++i)
    zones.start_pages[static_cast<std::size_t>(i)] = board.files[static_cast<std::size_t>(i)].start_addr;
  zones.end_page = board.end_page;
  return zones;
}

std::string zone_order_problem(const BoardSettings& board) {
  const int count = zoned_files(board);
  char text[256];
  // Each file is compared with the one before it. Equal starts count as a problem because they
  // would leave the earlier zone empty.
  for (int i = 1; i < count; ++i) {
    const std::int32_t before = board.files[static_cast<std::size_t>(i - 1)].start_addr;
    const std::int32_t here = board.files[static_cast<std::size_t>(i)].start_addr;
    if (here <= before) {
      // Files are named from 1 in the text, so i + 1 is this file and i is the one before it.
      std::snprintf(text, sizeof text, "Board %s: File%d StartAddr %d does not lie above File%d StartAddr %d!",
                    board.board_file.c_str(), i + 1, here, i, before);
      return text;
    }
  }
  // With no configured file there is no zone to end, and the end page goes unchecked.
  if (count > 0) {
    const std::int32_t last = board.files[static_cast<std::size_t>(count - 1)].start_addr;
    if (board.end_page <= last) {
      std::snprintf(text, sizeof text, "Board %s: EndPage %d does not lie above File%d StartAddr %d!",
                    board.board_file.c_str(), board.end_page, count, last);
      return text;
    }
  }
  return {};
}

}  // namespace tarnbeck
