#include "platform/device_memory.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <new>

#include "platform/device_memory_host.h"
#include "platform/stdio_file.h"

namespace platform {
namespace {

struct Block {
  std::size_t size;
  int fd;
  std::uint64_t id;
};

// Shared blocks by start address; looked up on every bulk transfer of the
// socket transport.
class BlockTable {
 public:
  // Never destroyed: blocks held by other static objects (an image cache)
  // go at exit after it, in whatever order the statics end. It lives in
  // static storage rather than on the heap, so a library that is unloaded
  // (the card library) leaves nothing behind that looks lost.
  static BlockTable& instance() {
    alignas(BlockTable) static unsigned char storage[sizeof(BlockTable)];
    static BlockTable* const table = new (storage) BlockTable;
    return *table;
  }

  std::uint64_t add(const std::uint8_t* data, std::size_t size, int fd) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_id_;
    blocks_[data] = Block{size, fd, id};
    return id;
  }

  void remove(const std::uint8_t* data) {
    std::lock_guard lock(mutex_);
    blocks_.erase(data);
  }

  std::optional<SharedDeviceSpan> find(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    auto it = blocks_.upper_bound(data);
    if (it == blocks_.begin()) return std::nullopt;
    --it;
    // Addresses compared as integers: the span may lie in no block at all.
    const std::size_t offset =
        static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(data) - reinterpret_cast<std::uintptr_t>(it->first));
    if (offset > it->second.size || size > it->second.size - offset) return std::nullopt;
    return SharedDeviceSpan{it->second.id, it->second.fd, it->second.size, offset};
  }

 private:
  std::mutex mutex_;
  std::uint64_t last_id_ = 0;
  std::map<const std::uint8_t*, Block, std::less<>> blocks_;
};

}  // namespace

DeviceMemory::DeviceMemory(std::size_t size) : size_(size) {
  const std::size_t mapped = size == 0 ? 1 : size;
  const detail::SharedMapping mapping = detail::map_shared_block(mapped);
  if (mapping.data != nullptr) {
    data_ = mapping.data;
    fd_ = mapping.fd;
    id_ = BlockTable::instance().add(data_, size_, fd_);
    return;
  }
  data_ = new std::uint8_t[mapped]();
}

DeviceMemory::~DeviceMemory() {
  if (fd_ < 0) {
    delete[] data_;
    return;
  }
  BlockTable::instance().remove(data_);
  detail::unmap_shared_block({data_, fd_}, size_ == 0 ? 1 : size_);
}

bool DeviceMemory::fill_from_file(const std::filesystem::path& file) {
  std::FILE* in = open_file(file, "rb");
  if (!in) return false;
  bool filled = false;
  if (fd_ >= 0 && size_ > 0) {
    // A failure here may have written part of the block: start again by
    // reading, which rewrites all of it.
    filled = detail::fill_shared_block({data_, fd_}, size_, in);
  }
  if (!filled) filled = std::fread(data_, 1, size_, in) == size_;
  std::fclose(in);
  return filled;
}

std::optional<SharedDeviceSpan> find_shared_device_memory(const void* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  return BlockTable::instance().find(static_cast<const std::uint8_t*>(data), size);
}

}  // namespace platform
