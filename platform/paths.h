#pragma once
// Paths written the Windows way in configuration and code ("tool_cfg\config.ini",
// "tool_cfg//default_board_setting//x.ini", "c:\PASS\") mapped to host paths.

#include <filesystem>
#include <string_view>

namespace platform {

// The directory of the running executable (/proc/self/exe). The program's
// owner hands it to whoever reads the configuration beside the executable.
std::filesystem::path program_directory();

// The folder that stands for "c:\": $TARNBECK_DRIVE_C if set and not empty,
// else $HOME (else the current directory).
std::filesystem::path drive_c_root();

// Maps a Windows-style path (UTF-8) to a host path:
//  - '\' and runs of separators become a single '/';
//  - a leading drive "c:" (any letter, any case) is rooted at drive_c_root();
//    a path starting with '/' stays absolute; anything else is relative to
//    `base`;
//  - each component that does not exist under its exact name is looked up
//    case-insensitively (ASCII) in its parent directory, since configuration
//    trees are authored on a case-insensitive file system; components that
//    exist under no spelling are kept as written (so the result can name a
//    file still to be created).
// "." components are dropped; ".." is kept as written.
std::filesystem::path resolve_path(std::string_view spec_style_path,
                                   const std::filesystem::path& base = program_directory());

}  // namespace platform
