#pragma once
// A card as seen by cardfmt: an image file or a block device (a card in a
// reader), moved in 512-byte sectors with pread and pwrite.

#include <cstdint>
#include <string>

#include "cardsdk/base/storage_cmd.h"

namespace cardfmt {

class ImageDisk final : public plessa::CStorageCmd {
 public:
  // Opens an existing image or block device. With `create_sectors` non-zero,
  // a regular file is created or resized (sparsely) to that many sectors.
  // Throws std::runtime_error with a readable reason.
  ImageDisk(const std::string& path, std::uint64_t create_sectors);
  ~ImageDisk() override;
  ImageDisk(const ImageDisk&) = delete;
  ImageDisk& operator=(const ImageDisk&) = delete;

  bool read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) override;
  bool write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) override;

  std::uint64_t sector_count() const { return sectors_; }
  bool is_block_device() const { return block_device_; }
  std::uint64_t bytes_written() const { return bytes_written_; }
  // Makes the written sectors durable; throws std::runtime_error.
  void flush();

 private:
  int fd_ = -1;
  std::uint64_t sectors_ = 0;
  bool block_device_ = false;
  std::uint64_t bytes_written_ = 0;
};

}  // namespace cardfmt
