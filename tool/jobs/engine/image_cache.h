#pragma once
// Image files held in memory while a line programs them.
//
// A line programs the same images into device after device, up to eight at
// once. If each job read the file itself, the file would be copied out of the
// page cache once per device, page by page. Instead the first job that opens
// a file reads it into memory once; later jobs that open the same unchanged
// file (same device, inode, size, modification and change time) copy their
// pieces from that copy. A file that changes is read afresh by the jobs that
// open it afterwards (the older copy is dropped); jobs already running keep
// the contents they started with. The copies kept for later jobs take at most
// kImageCacheBudget bytes; the least recently opened go first.
//
// The copies are device memory: the link hands a piece that lies in one to
// the device as it stands, so pieces need not be copied into the transfer
// buffer first.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/device_memory.h"

namespace tarnbeck {

// Memory the kept copies may take. A larger file is not held in memory; its
// readers read the file themselves.
inline constexpr std::uint64_t kImageCacheBudget = 1ull << 30;

class CachedImage {
 public:
  explicit CachedImage(std::unique_ptr<platform::DeviceMemory> bytes);
  CachedImage(const CachedImage&) = delete;
  CachedImage& operator=(const CachedImage&) = delete;

  const std::uint8_t* data() const { return bytes_->data(); }
  std::uint64_t size() const { return bytes_->size(); }

  // The piece CRC of the `length` bytes at `offset` (which must lie inside
  // the image). Every device that a line programs with this image sends the
  // same pieces, so each piece's CRC is summed once and remembered; the
  // other devices' jobs need not read the piece for it again.
  std::uint32_t piece_crc_at(std::uint64_t offset, std::uint32_t length) const;

 private:
  std::unique_ptr<platform::DeviceMemory> bytes_;
  mutable std::mutex crc_mutex_;
  mutable std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint32_t> piece_crcs_;
};

// The contents of `file`, read once for all jobs that program it; null when
// it is not a regular file, cannot be read completely, changes while it is
// read, or is larger than kImageCacheBudget (the caller then reads the file
// itself).
std::shared_ptr<const CachedImage> cached_image(const std::filesystem::path& file);

}  // namespace tarnbeck
