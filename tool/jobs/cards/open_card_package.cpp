#include "tool/jobs/cards/open_card_package.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/message_box.h"
#include "wire/little_endian.h"

namespace tarnbeck {

namespace {

constexpr std::size_t kWholeNameLimit = 31;
constexpr std::size_t kSuffixedNameLimit = 29;
constexpr std::size_t kPerBlockBaseLimit = 25;
constexpr std::uint32_t kSuffixOfSingleEntry = 99;
constexpr std::uint32_t kMaxPerBlockEntries = 100;  // two suffix digits: 00-99
// Data may reach up to one directory's worth (4096 bytes) below the end.
constexpr std::uint32_t kDataLimit = kPackageSize - kPackageDataStart;
// An "fmd" entry is described as at least this long.
constexpr std::uint32_t kFmdMinimumLength = 0x10000;

std::string suffixed(std::string_view name, std::uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02u", number);
  std::string text(name);
  text += digits;
  if (text.size() > kSuffixedNameLimit) text.resize(kSuffixedNameLimit);
  return text;
}

}  // namespace

OpenCardPackage::OpenCardPackage(std::uint8_t* buffer) : buffer_(buffer) { std::memset(buffer_, 0, kPackageSize); }

PackageEntry OpenCardPackage::entry(std::size_t index) const {
  const std::uint8_t* e = buffer_ + index * kDirectoryEntrySize;
  PackageEntry out;
  out.name.assign(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), kEntryNameSize));
  out.offset = wire::get_le32(e + kEntryNameSize);
  out.length = wire::get_le32(e + kEntryNameSize + 4);
  return out;
}

std::size_t OpenCardPackage::first_free_entry() const {
  for (std::size_t i = 0; i < kDirectoryEntries; ++i) {
    if (buffer_[i * kDirectoryEntrySize] == 0) return i;
  }
  return kDirectoryEntries;
}

std::uint64_t OpenCardPackage::next_data_offset(std::size_t free_index) const {
  if (free_index == 0) return kPackageDataStart;
  const PackageEntry previous = entry(free_index - 1);
  return std::uint64_t{previous.offset} + previous.length;
}

void OpenCardPackage::write_entry(std::size_t index, std::string_view name, std::uint32_t offset,
                                  std::uint32_t length) {
  std::uint8_t* e = buffer_ + index * kDirectoryEntrySize;
  std::memset(e, 0, kDirectoryEntrySize);
  std::memcpy(e, name.data(), std::min(name.size(), kWholeNameLimit));
  wire::put_le32(e + kEntryNameSize, offset);
  wire::put_le32(e + kEntryNameSize + 4, length);
}

bool OpenCardPackage::append_file(const std::filesystem::path& path, std::string_view name, PackMode mode) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    platform::message_box("append open card file: " + path.string() + " not exit");
    return false;
  }
  const std::streamoff end = file.tellg();
  if (end < 0) return false;
  const std::size_t free_index = first_free_entry();
  if (free_index == kDirectoryEntries) return false;
  // A directory whose last entry points into the directory itself (or past
  // the package) takes nothing more: the data would overwrite the entries.
  const std::uint64_t next = next_data_offset(free_index);
  if (next < kPackageDataStart || next > kDataLimit || static_cast<std::uint64_t>(end) > kDataLimit - next) return false;
  const auto offset = static_cast<std::uint32_t>(next);
  const auto size = static_cast<std::uint32_t>(end);

  switch (mode) {
    case PackMode::whole: {
      const bool fmd_rule = name == "fmd" && size < kFmdMinimumLength;
      write_entry(free_index, name.substr(0, kWholeNameLimit), offset, fmd_rule ? kFmdMinimumLength : size);
      break;
    }
    case PackMode::suffixed:
      write_entry(free_index, suffixed(name, kSuffixOfSingleEntry), offset, size);
      break;
    case PackMode::per_block: {
      if (name.size() > kPerBlockBaseLimit) return false;
      const std::uint32_t blocks = size / kPackageBlockSize;
      // Each block needs an entry of its own and a two-digit number: a file
      // beyond either limit cannot be described and is refused whole rather
      // than run past the directory or repeat entry names.
      if (blocks > kDirectoryEntries - free_index || blocks > kMaxPerBlockEntries) {
        platform::message_box("append open card file: " + path.string() + " has too many 512-byte blocks for the package");
        return false;
      }
      for (std::uint32_t i = 0; i < blocks; ++i) {
        write_entry(free_index + i, suffixed(name, i), offset + i * kPackageBlockSize, kPackageBlockSize);
      }
      break;
    }
  }

  file.seekg(0);
  file.read(reinterpret_cast<char*>(buffer_ + offset), static_cast<std::streamsize>(size));
  return static_cast<std::uint32_t>(file.gcount()) == size;
}

}  // namespace tarnbeck
