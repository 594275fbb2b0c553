#pragma once
// Sequential binary reading of an image file into the transfer buffer. Files
// that the image cache holds are copied from its shared copy in memory;
// others are read from the file.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "tool/jobs/engine/image_cache.h"

namespace tarnbeck {

class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Opens `file` for reading, byte for byte; false when it cannot be opened
  // or is not a regular file. The size is the file system's.
  bool open(const std::filesystem::path& file);
  std::uint64_t size() const { return size_; }
  // Bytes consumed so far.
  std::uint64_t position() const { return position_; }

  // Reads the next `bytes` bytes into `out`; past the end of the file the
  // rest of `out` is filled with `pad`. False on a read error.
  bool read_padded(std::uint8_t* out, std::size_t bytes, std::uint8_t pad);

  // The next `bytes` bytes where they already lie in memory (the image
  // cache's copy, which is device memory), consumed as read_padded would;
  // null, consuming nothing, when the file is not held in memory or has
  // fewer bytes left. Valid while the reader lives.
  const std::uint8_t* take_in_memory(std::size_t bytes);
  // The piece CRC of `bytes` bytes that take_in_memory gave at `held`,
  // summed once for all readers of the same image.
  std::uint32_t held_piece_crc(const std::uint8_t* held, std::size_t bytes) const;

 private:
  std::shared_ptr<const CachedImage> image_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace tarnbeck
