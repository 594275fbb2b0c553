#pragma once
// INI ("profile") files read and written with the rules of the Windows
// private-profile functions the factory configuration was designed around:
//  - section and key names compare case-insensitively (ASCII), the first of
//    duplicate sections or keys wins;
//  - blanks around names and values are trimmed, one pair of matching quotes
//    (" or ') around a value is removed;
//  - a missing file, section or key gives the default; a present key with an
//    empty value reads as "" (and the integer reader gives its default);
//  - writes create the file, the section and the key as needed, replace a
//    value in place and keep every other byte of the file.
// Files hold GBK bytes; every text crossing this interface is UTF-8.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The integer value of `key`, converted like the Windows function: leading
// blanks, an optional sign, then decimal digits up to the first other
// character, or "0x"/"0X" followed by hexadecimal digits. A missing key, an
// empty value or a value without any digit gives `default_value`.
int profile_read_int(const std::filesystem::path& file, std::string_view section, std::string_view key,
                     int default_value);

// The text value of `key` (UTF-8), or `default_value` when the file, section
// or key is missing. The result is cut to `buffer_size - 1` GBK bytes, never
// in the middle of a double-byte character, like a caller's fixed buffer of
// `buffer_size` bytes; a buffer_size of 0 gives "".
std::string profile_read_string(const std::filesystem::path& file, std::string_view section,
                                std::string_view key, std::string_view default_value,
                                std::size_t buffer_size);

// Sets `key` in `section` to `value` (UTF-8; stored as GBK). Creates the file,
// section and key when missing. The file is replaced atomically (temporary
// file + rename), and writers within this process are serialised so that
// concurrent writes to one file never lose each other's keys. Returns false
// when the file cannot be read or written.
bool profile_write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view value);

// One key to set (UTF-8 texts).
struct ProfileEntry {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// Sets several keys of one file at once: the file ends as if
// profile_write_string had been called for each entry in order, but it is
// read once and replaced once (one temporary file, one flush, one rename),
// so a reader sees all of the new values or none. When one entry is refused
// nothing is written. Returns false then, or when the file cannot be read or
// written. Both writers leave a file alone that already holds the result.
// (On Windows the system's own function writes each key in turn.)
bool profile_write_strings(const std::filesystem::path& file, std::span<const ProfileEntry> entries);

}  // namespace platform
