// Device memory on Linux: a memfd, sealed at its size so that a process that
// maps it can rely on every byte staying there.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/device_memory_host.h"

namespace platform::detail {

SharedMapping map_shared_block(std::size_t size) {
  const int fd = ::memfd_create("tarnbeck-device-memory", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return {};
  if (::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data != MAP_FAILED) return {static_cast<std::uint8_t*>(data), fd};
  }
  ::close(fd);
  return {};
}

void unmap_shared_block(const SharedMapping& mapping, std::size_t size) {
  ::munmap(mapping.data, size);
  ::close(mapping.fd);
}

}  // namespace platform::detail
