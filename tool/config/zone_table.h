#pragma once
// The NAND file zones of a board: file a runs from its start page up to, not
// including, the start page of file a + 1; the last configured file (the
// board's MaxFileCount-th, at most the seventh) runs up to the end page.
// Files past MaxFileCount have no zone.

#include <array>
#include <cstdint>
#include <string>

#include "tool/config/board_settings.h"

namespace tarnbeck {

inline constexpr int kZoneCount = 7;

struct ZoneTable {
  std::array<std::int32_t, kZoneCount> start_pages{};
  std::int32_t end_page = 0;
  // Files with a zone: the board's MaxFileCount, at most kZoneCount.
  int file_count = kZoneCount;

  // First page of the zone of file_index (0-6).
  std::int32_t zone_start(int file_index) const;
  // The page after the zone of file_index (0-6); 0 (an empty zone) for a file
  // past the configured ones.
  std::int32_t zone_end(int file_index) const;
};

// The zones of the loaded board: each configured file's StartAddr, then
// EndPage; the entries past MaxFileCount are cleared.
ZoneTable zone_table_from_board(const BoardSettings& board);

// Why the zones of a NAND board cannot be used, naming the board, or an empty
// text: each configured file must start above the one before it, and the end
// page must lie above the last file's start.
std::string zone_order_problem(const BoardSettings& board);

}  // namespace tarnbeck
