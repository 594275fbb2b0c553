#pragma once
// One board setting: everything the operator sets up for a product (SoC type,
// storage medium, image files and their start pages, serial-number rules,
// card-opening settings and the hand-off values), loaded from and partly saved
// back to its INI file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The hand-off record is a plain header-only struct of the device layer; the
// board keeps its template without linking that layer.
#include "wire/handoff_record.h"
#include "tool/config/file_slots.h"

namespace tarnbeck {

inline constexpr int kHistoryDepth = 3;

// Text limits of the record (characters before the terminating zero of the
// original buffers).
inline constexpr std::size_t kFileNameBuffer = 128;
inline constexpr std::size_t kSerialNumberBuffer = 64;
inline constexpr std::size_t kCidPsnModelBuffer = 12;
inline constexpr std::size_t kPathBuffer = 260;

// The value the INI readers return for a missing text key.
inline constexpr std::string_view kMissingText = "ERORR";

struct BoardFile {
  std::string file_name;  // at most 127 characters
  std::int32_t start_addr = 0;
  std::int32_t nand_option = 0;
};

struct BoardSettings {
  std::int32_t cpu_type = 0;
  std::int32_t system_used = 0;
  std::int32_t storage_media = 0;
  std::uint8_t force_erase = 0;
  std::uint8_t format = 0;
  std::int32_t programme_count = 0;
  std::int32_t ddr_type = 0;
  std::int32_t advance_model = 0;
  std::int32_t max_file_count = 0;
  std::int32_t read_back_check = 0;
  std::int32_t end_page = 0;
  // Pages of the flash information pages and of the UID page. Optional keys
  // Fileset/InfoPage1, InfoPage2 and UidPage; when absent they lie past the
  // last file zone (see default_service_pages).
  std::int32_t info_page_1 = 0;
  std::int32_t info_page_2 = 0;
  std::int32_t uid_page = 0;
  std::array<BoardFile, kMaxFiles> files{};
  std::int32_t power_pin = 0;
  std::int32_t power_off_level = 0;
  std::uint8_t card_type = 0;  // set by card opening
  std::string cid_psn_model;   // at most 11 characters
  wire::HandOffConfig handoff_template{};  // PLL, SDRAM and NAND keys; the rest stays 0
  std::string serial_number;  // at most 63 characters
  std::uint8_t sn_dialog = 0;
  std::uint8_t allow_replication = 0;
  std::string board_file;  // the name the record was loaded from
  std::array<std::array<std::string, kHistoryDepth>, kMaxFiles> history{};
};

// Spacing of the default service pages: one block of the largest common
// geometry, so that each page (with the CRC page that follows it) sits in a
// block of its own on flash with up to 64 pages per block.
inline constexpr std::int32_t kServicePageSpacing = 64;

// Sets info_page_1, info_page_2 and uid_page to the pages that follow the
// last file zone: end_page, end_page + 64 and end_page + 128.
void default_service_pages(BoardSettings& board);

// Where a board file lives: names containing "_default." in
// tool_cfg/default_board_setting, all others in tool_cfg/user_board_setting.
bool is_default_board_name(std::string_view name);
std::filesystem::path board_file_path(const std::filesystem::path& program_dir, std::string_view name);

// Loads the named board file into board (board_file = name). Returns 0 when
// loaded, -1 when a key is missing or invalid (the fields read before it keep
// their new values), -2 when the file does not exist (board unchanged).
int load_board(const std::filesystem::path& program_dir, std::string_view name, BoardSettings& board);

// load_board, showing "read ini file :  <name> ERROR" when it does not return
// 0 (start-up, a change of CPU type or of board); the result is load_board's.
int load_board_or_report(const std::filesystem::path& program_dir, std::string_view name, BoardSettings& board);

// Writes the tool file's HISTORY_BOARD/Board_Name (= board.board_file) and the
// board file's AdvanceModel, StorageMedia, ForceErase, Format, ProgrammeCount
// and file histories; nothing else. Each file is replaced once, with all of
// its keys (a file that already holds them is left alone). Returns 0 saved,
// -1 a write failed (the board file's keys are then all left as they were),
// -2 the board file does not exist. It takes no lock: two saves of one board
// file at once would interleave their replacements, so the owner of the board
// file serialises them (BoardRecord saves under the lock of the record it
// keeps, the one record of the program's board files).
int save_board(const std::filesystem::path& program_dir, std::string_view name, const BoardSettings& board);

}  // namespace tarnbeck
