/*
 * Opens a C stream through the wide-character file function, so any path Windows can name works;
 * the narrow mode is widened byte by byte.
 */
#include "platform/stdio_file.h"

#include <string>

namespace platform {

std::FILE* open_file(const std::filesystem::path& file, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));  // modes are ASCII
  return ::_wfopen(file.c_str(), wide_mode.c_str());
}

}  // namespace platform
