/*
 * Holds a fixed table of the six CPU types and builds file paths from it. Every lookup goes
 * through cpu_type_info, so an unknown index uses entry 0's directory and addresses. Paths are
 * built by joining the entry's directory with the program directory through resolve_path.
 */
#include "tool/config/cpu_types.h"

#include <array>
#include <string>

#include "platform/paths.h"

namespace tarnbeck {
namespace {

// Each entry's index equals its position, so a CPU type indexes the array directly.
constexpr std::array<CpuTypeInfo, kCpuTypeCount> kCpuTypes{{
    {0, "6210", "6210\\", "6210_default.ini", 0x80000000u},
    {1, "6320", "6320\\", "6320_default.ini", 0x80002000u},
    {2, "6325", "6325\\", "6325_default.ini", 0x80002000u},
    {3, "6105B", "6105B\\", "6105B_default.ini", 0x80002000u},
    {4, "6430", "6430\\", "6430(B)_default.ini", 0x80000000u},
    {5, "6540", "6540\\", "6540_default.ini", 0x80002000u},
}};

}  // namespace

bool is_known_cpu_type(int cpu_type) { return cpu_type >= 0 && cpu_type < kCpuTypeCount; }

const CpuTypeInfo& cpu_type_info(int cpu_type) {
  // Out-of-range and negative types are mapped to 0, so the returned reference is always valid.
  return kCpuTypes[static_cast<std::size_t>(is_known_cpu_type(cpu_type) ? cpu_type : 0)];
}

std::filesystem::path cpu_type_directory(const std::filesystem::path& program_dir, int cpu_type) {
  return platform::resolve_path(cpu_type_info(cpu_type).directory, program_dir);
}

std::filesystem::path cpu_type_file(const std::filesystem::path& program_dir, int cpu_type,
                                    std::string_view file_name) {
  std::string relative{cpu_type_info(cpu_type).directory};
  relative += file_name;
  return platform::resolve_path(relative, program_dir);
}

}  // namespace tarnbeck
