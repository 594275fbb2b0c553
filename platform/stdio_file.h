#pragma once
// std::fopen for a path of the file system: on Windows the name is handed
// over as UTF-16 (_wfopen), so names holding Chinese open whatever the ANSI
// code page is.

#include <cstdio>
#include <filesystem>

namespace platform {

// Opens `file` with the std::fopen `mode` ("rb", "ab", ...); nullptr on failure.
std::FILE* open_file(const std::filesystem::path& file, const char* mode);

}  // namespace platform
