#include "platform/device_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <new>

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
  static BlockTable& instance() {
    static BlockTable table;
    return table;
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
  const int fd = ::memfd_create("tarnbeck-device-memory", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // Sealed at its size: a device side that maps the block can rely on every
  // byte of it staying there.
  if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(mapped)) == 0 &&
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0) {
    void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping != MAP_FAILED) {
      data_ = static_cast<std::uint8_t*>(mapping);
      fd_ = fd;
      id_ = BlockTable::instance().add(data_, size_, fd_);
      return;
    }
  }
  if (fd >= 0) ::close(fd);
  data_ = new std::uint8_t[mapped]();
}

DeviceMemory::~DeviceMemory() {
  if (fd_ < 0) {
    delete[] data_;
    return;
  }
  BlockTable::instance().remove(data_);
  ::munmap(data_, size_ == 0 ? 1 : size_);
  ::close(fd_);
}

std::optional<SharedDeviceSpan> find_shared_device_memory(const void* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  return BlockTable::instance().find(static_cast<const std::uint8_t*>(data), size);
}

}  // namespace platform
