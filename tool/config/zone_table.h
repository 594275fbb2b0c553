#pragma once
// The NAND file zones of a board: file a (0-5) runs from its start page up to,
// not including, the start page of file a + 1; file 6 runs up to the end page.

#include <array>
#include <cstdint>

#include "tool/config/board_settings.h"

namespace tarnbeck {

inline constexpr int kZoneCount = 7;

struct ZoneTable {
  std::array<std::int32_t, kZoneCount> start_pages{};
  std::int32_t end_page = 0;

  // First page of the zone of file_index (0-6).
  std::int32_t zone_start(int file_index) const;
  // The page after the zone of file_index (0-6).
  std::int32_t zone_end(int file_index) const;
};

// The zones of the loaded board: each file's StartAddr, then EndPage.
ZoneTable zone_table_from_board(const BoardSettings& board);

}  // namespace tarnbeck
