/*
 * Reads an image sequentially, either from the image cache's shared in-memory copy or from a stdio
 * file, with one position for both. open picks the source; read_padded copies or freads, then pads
 * the tail. take_in_memory hands out pointers into the cached copy, and held_piece_crc turns such
 * a pointer back into an offset for the cached CRC.
 */
#include "tool/jobs/engine/file_reader.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/stdio_file.h"

namespace tarnbeck {

FileReader::~FileReader() {
  if (file_) std::fclose(file_);
}

bool FileReader::open(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  image_ = cached_image(file);
  if (image_) {
    size_ = image_->size();
    position_ = 0;
    return true;
  }
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return false;
  file_ = platform::open_file(file, "rb");
  if (!file_) return false;
  size_ = size;
  position_ = 0;
  return true;
}

bool FileReader::read_padded(std::uint8_t* out, std::size_t bytes, std::uint8_t pad) {
  // The read is clamped to what remains; for example, size 1000, position 900 and bytes 512 read
  // 100 bytes and pad 412.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, size_ - std::min(size_, position_)));
  std::size_t got = 0;
  if (image_) {
    std::memcpy(out, image_->data() + position_, wanted);
    got = wanted;
  } else if (wanted) {
    got = std::fread(out, 1, wanted, file_);
  }
  position_ += got;
  std::memset(out + got, pad, bytes - got);
  return got == wanted;
}

const std::uint8_t* FileReader::take_in_memory(std::size_t bytes) {
  // The check compares bytes with size_ - position_, so the sum cannot overflow.
  if (!image_ || position_ > size_ || bytes > size_ - position_) return nullptr;
  const std::uint8_t* held = image_->data() + position_;
  position_ += bytes;
  return held;
}

std::uint32_t FileReader::held_piece_crc(const std::uint8_t* held, std::size_t bytes) const {
  return image_->piece_crc_at(static_cast<std::uint64_t>(held - image_->data()), static_cast<std::uint32_t>(bytes));
}

}  // namespace tarnbeck
