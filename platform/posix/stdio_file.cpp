/*
 * Opens a file by its native path with std::fopen and the given mode.
 */
#include "platform/stdio_file.h"

namespace platform {

std::FILE* open_file(const std::filesystem::path& file, const char* mode) { return std::fopen(file.c_str(), mode); }

}  // namespace platform
