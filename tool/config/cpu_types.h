#pragma once
// The fixed table of SoC types a board setting can name: each has a file
// directory (stage programs, hardware and NAND descriptions), a default board
// file and the address stage one is loaded to and started at.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tarnbeck {

inline constexpr int kCpuTypeCount = 6;

struct CpuTypeInfo {
  int index;
  std::string_view soc;            // "6210" ...
  std::string_view directory;      // "6210\" ... (as the configuration tree names it)
  std::string_view default_board;  // "6210_default.ini" ...
  std::uint32_t stage_one_address;
};

// True for the indices 0-5 of the table.
bool is_known_cpu_type(int cpu_type);

// The table entry of cpu_type; any index outside 0-5 selects entry 0
// (directory "6210\", stage one at 0x80000000).
const CpuTypeInfo& cpu_type_info(int cpu_type);

// The CPU type's file directory under the program directory.
std::filesystem::path cpu_type_directory(const std::filesystem::path& program_dir, int cpu_type);

// A file of the CPU type's directory: program directory, then the CPU type's
// directory, then the file name.
std::filesystem::path cpu_type_file(const std::filesystem::path& program_dir, int cpu_type, std::string_view file_name);

}  // namespace tarnbeck
