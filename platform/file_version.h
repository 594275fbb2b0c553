#pragma once
// What tells one version of a file's contents from another without reading
// it: the file's identity on its volume, its size, and the times of its last
// change of contents and of its last change of any kind (a copy that keeps
// the old modification time still moves the latter).

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

struct FileVersion {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;  // inode, or the file index on Windows
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the host's own units
  std::int64_t changed = 0;

  auto operator<=>(const FileVersion&) const = default;
};

// The version of the regular file `file`; nothing when it is missing or not
// a regular file.
std::optional<FileVersion> file_version(const std::filesystem::path& file);

}  // namespace platform
