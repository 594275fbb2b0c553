#pragma once
// The tool file, tool_cfg/config.ini: the version shown in the window title,
// the board used last and the list of user boards.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbeck {

// Every file of the tool's configuration lies under the program directory
// (`program_dir`), which the program's owner hands in.
std::filesystem::path tool_file_path(const std::filesystem::path& program_dir);

// Version/Cur, or "(Version 2.73.6.b)" when missing.
std::string read_tool_version(const std::filesystem::path& program_dir);

// HISTORY_BOARD/Board_Name (at most 127 characters), or "6325_default.ini".
std::string read_last_board_name(const std::filesystem::path& program_dir);

// The board list of the main window.
struct BoardList {
  std::vector<std::string> entries;
  int selected = 0;  // index into entries
};

// More user boards than this are not listed (a corrupt count would otherwise
// make the window read the tool file billions of times).
inline constexpr int kMaxListedBoards = 1024;

// Rebuilds list for the selected CPU type: first the CPU type's default board
// file (selected), then every BOARD_NAME/board%d whose file's
// UserSetting/CpuType equals cpu_type, selecting the entry whose name equals
// current_board exactly. Returns 0, or -1 (list unchanged) when
// TOTAL_BOARD/total_board_number is missing.
int list_boards(const std::filesystem::path& program_dir, int cpu_type, std::string_view current_board,
                BoardList& list);

}  // namespace tarnbeck
