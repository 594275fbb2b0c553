// Linux: the program directory is the running executable's folder, and
// "c:\" stands for a folder of the user's.

#include <cstdlib>
#include <system_error>

#include "platform/host.h"
#include "platform/paths.h"

namespace platform {

namespace detail {

std::filesystem::path executable_directory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return executable.parent_path();
}

// Every drive letter stands for the one stand-in folder.
std::filesystem::path drive_root(char) { return drive_c_root(); }

}  // namespace detail

std::filesystem::path drive_c_root() {
  if (const char* drive = std::getenv("TARNBECK_DRIVE_C"); drive && *drive) return drive;
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::error_code error;
  return std::filesystem::current_path(error);
}

}  // namespace platform
