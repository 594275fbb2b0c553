// Device memory on Linux: a memfd, sealed at its size so that a process that
// maps it can rely on every byte staying there.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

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

bool fill_shared_block(const SharedMapping& mapping, std::size_t size, std::FILE* source) {
  off_t from = 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::sendfile(mapping.fd, ::fileno(source), &from, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0) return false;  // this host cannot: the caller reads the file
    if (n <= 0) return false;              // the file holds fewer bytes
    done += static_cast<std::size_t>(n);
  }
  // The sendfile wrote through the object's own file position; the mapping
  // sees the pages, and populating it now spares a fault per page later.
  // (Kernels without MADV_POPULATE_READ fault them in as they are read.)
#ifdef MADV_POPULATE_READ
  ::madvise(mapping.data, size, MADV_POPULATE_READ);
#endif
  return true;
}

}  // namespace platform::detail
