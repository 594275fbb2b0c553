#pragma once
// Memory for bulk transfers that a device link can hand to the device without
// copying it, the counterpart of the DMA-capable buffers a USB driver moves
// bulk data in and out of.
//
// On Linux each block is a shared memory object of its own (a memfd mapping,
// sealed at its size). The
// simulator's socket transport passes the object to the simulated device
// once per connection; from then on a write or read whose bytes lie inside
// the block travels as an offset and a length, and the device itself copies
// the data, as a device's DMA engine would, instead of the bytes crossing the
// socket. Where no shared memory object can be made (and on Windows, where
// the driver reads the caller's buffers itself) the block is ordinary memory
// and transfers fall back to copying.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

class DeviceMemory {
 public:
  // `size` bytes, zero-filled.
  explicit DeviceMemory(std::size_t size);
  ~DeviceMemory();
  DeviceMemory(const DeviceMemory&) = delete;
  DeviceMemory& operator=(const DeviceMemory&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // True when the block can be shared with a device (a memfd mapping).
  bool shared() const { return fd_ >= 0; }

  // Fills the block with the first size() bytes of `file`; false when it
  // cannot be read or holds fewer. A shared block is filled by the kernel
  // straight from the file's cached pages into the shared object, so the
  // bytes are neither faulted in page by page nor copied through this
  // process; other blocks read the file into memory.
  bool fill_from_file(const std::filesystem::path& file);

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  int fd_ = -1;
  std::uint64_t id_ = 0;
};

// Where [data, data + size) lies inside a shared block: the block's process-
// unique id, its descriptor and size, and the offset of `data` in it.
struct SharedDeviceSpan {
  std::uint64_t block_id;
  int fd;
  std::size_t block_size;
  std::size_t offset;
};

// The shared block that holds all of [data, data + size), or nothing.
std::optional<SharedDeviceSpan> find_shared_device_memory(const void* data, std::size_t size);

}  // namespace platform
