#pragma once
// The 1 MiB open-card package a skymedi controller takes: a directory of 102
// entries of 40 bytes (name, data offset, data length), 16 zero bytes, and
// from offset 4096 the files' data packed in directory order.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnbeck {

inline constexpr std::uint32_t kPackageSize = 0x100000;
inline constexpr std::size_t kDirectoryEntries = 102;
inline constexpr std::size_t kDirectoryEntrySize = 40;
inline constexpr std::size_t kEntryNameSize = 32;
inline constexpr std::uint32_t kPackageDataStart = 4096;
inline constexpr std::uint32_t kPackageBlockSize = 512;

// How a file is described in the directory:
//  whole:     one entry, the name as given (at most 31 characters);
//  suffixed:  one entry, the name followed by "99" (at most 29 characters);
//  per_block: one entry per whole 512-byte block, named name + "00", "01", ...
//             (a name of at most 25 characters); a remainder gets no entry.
enum class PackMode { whole = 0, suffixed = 1, per_block = 2 };

struct PackageEntry {
  std::string name;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// Builds a package in a caller's buffer of at least kPackageSize bytes.
class OpenCardPackage {
 public:
  // Zeroes the first kPackageSize bytes of `buffer`.
  explicit OpenCardPackage(std::uint8_t* buffer);

  // Appends the file at `path` under `name`. False when it cannot be packed:
  // the file cannot be opened ("append open card file: %s not exit" shown),
  // no directory entry is free, the data would pass the end of the package,
  // a per-block name is longer than 25 characters, or (shown) a per-block
  // file has more whole blocks than free entries or than two suffix digits
  // can number.
  bool append_file(const std::filesystem::path& path, std::string_view name, PackMode mode);

  // The directory entry at `index` (empty name when free).
  PackageEntry entry(std::size_t index) const;
  // Index of the first free entry, kDirectoryEntries when none is free.
  std::size_t first_free_entry() const;

 private:
  std::uint64_t next_data_offset(std::size_t free_index) const;
  void write_entry(std::size_t index, std::string_view name, std::uint32_t offset, std::uint32_t length);

  std::uint8_t* buffer_;
};

}  // namespace tarnbeck
