/*
 * Reads the tool file tool_cfg\config.ini through the platform profile functions: the version text
 * and the last board name, each with a fixed fallback, and the board list of one CPU type.
 * list_boards reads the listed count from the tool file. For each listed name it then opens that
 * board's own file under the user board directory to compare its UserSetting/CpuType, so one pass
 * reads the tool file and up to kMaxListedBoards board files.
 */
#include "tool/config/tool_file.h"

#include "platform/paths.h"
#include "platform/profile.h"
#include "tool/config/board_settings.h"
#include "tool/config/cpu_types.h"

namespace tarnbeck {
namespace {

constexpr std::size_t kVersionBuffer = 256;
// With a 128-byte buffer a board name keeps at most 127 characters.
constexpr std::size_t kBoardNameBuffer = 128;

// Where a listed user board is looked up (always the user directory, even
// for names that contain "_default.").
std::filesystem::path listed_board_path(const std::filesystem::path& program_dir, std::string_view name) {
  std::string relative = "tool_cfg\\user_board_setting\\";
  relative += name;
  return platform::resolve_path(relative, program_dir);
}

}  // namespace

std::filesystem::path tool_file_path(const std::filesystem::path& program_dir) {
  return platform::resolve_path("tool_cfg\\config.ini", program_dir);
}

std::string read_tool_version(const std::filesystem::path& program_dir) {
  return platform::profile_read_string(tool_file_path(program_dir), "Version", "Cur", "(Version 2.73.6.b)",
                                       kVersionBuffer);
}

std::string read_last_board_name(const std::filesystem::path& program_dir) {
  return platform::profile_read_string(tool_file_path(program_dir), "HISTORY_BOARD", "Board_Name", "6325_default.ini",
                                       kBoardNameBuffer);
}

int list_boards(const std::filesystem::path& program_dir, int cpu_type, std::string_view current_board,
                BoardList& list) {
  const std::filesystem::path tool_file = tool_file_path(program_dir);
  // The fallback -1 also marks a missing key, so a stored count of -1 returns -1 as well and
  // leaves list untouched.
  const int total = platform::profile_read_int(tool_file, "TOTAL_BOARD", "total_board_number", -1);
  if (total == -1) return -1;
  // The CPU type's default board always comes first and stays selected unless a listed name equals
  // current_board.
  list.entries.assign(1, std::string(cpu_type_info(cpu_type).default_board));
  list.selected = 0;
  // A count such as 5000 reads only board0-board1023; a zero or negative count lists only the
  // default board.
  const int listed = total < kMaxListedBoards ? total : kMaxListedBoards;
  for (int i = 0; i < listed; ++i) {
    const std::string name = platform::profile_read_string(tool_file, "BOARD_NAME", "board" + std::to_string(i),
                                                           kMissingText, kPathBuffer);
    const int board_cpu =
        platform::profile_read_int(listed_board_path(program_dir, name), "UserSetting", "CpuType", -1);
    // A board whose file lacks CpuType (read as -1) or names another CPU is skipped. Duplicate
    // names are kept, so a later equal name moves selected to its own index.
    if (board_cpu == -1 || board_cpu != cpu_type) continue;
    // The current size is the index the name is about to take.
    if (name == current_board) list.selected = static_cast<int>(list.entries.size());
    list.entries.push_back(name);
  }
  return 0;
}

}  // namespace tarnbeck
