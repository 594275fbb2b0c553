/*
 * Presents an image file or a block device as an array of fixed-size sectors, opened read-write
 * for the object's lifetime. The constructor uses stat to tell the kinds apart, can create and
 * size an image, and records the sector count. Reads and writes refuse ranges past that count and
 * loop until every byte has moved, and flush forces the data to storage.
 */
#include "tools/cardfmt/image_disk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>


namespace cardfmt {
namespace {

std::runtime_error system_error(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Moves all `size` bytes or fails; pread/pwrite may move fewer at once.
template <class Op, class Buffer>
bool transfer_all(Op op, int fd, Buffer buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = op(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    // A call interrupted by a signal is retried. A return of 0 (end of file or no progress) counts
    // as failure, so the loop cannot spin forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ImageDisk::ImageDisk(const std::string& path, std::uint64_t create_sectors) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  block_device_ = exists && S_ISBLK(st.st_mode);
  if (block_device_ && create_sectors != 0)
    throw std::runtime_error("--sectors applies to image files, not to the block device " + path);
  if (exists && !block_device_ && !S_ISREG(st.st_mode))
    throw std::runtime_error(path + " is neither an image file nor a block device");

  int flags = O_RDWR | O_CLOEXEC;
  if (create_sectors != 0) flags |= O_CREAT;
  // On Linux O_EXCL on a block device refuses one that is mounted.
  if (block_device_) flags |= O_EXCL;
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) throw system_error("cannot open", path);

  if (create_sectors != 0) {
    // The destructor does not run when the constructor throws, so each failure after the open
    // closes fd_ itself before throwing.
    if (::ftruncate(fd_, static_cast<off_t>(create_sectors * plessa::kSectorSize)) != 0) {
      ::close(fd_);
      throw system_error("cannot size", path);
    }
    sectors_ = create_sectors;
  } else if (block_device_) {
    std::uint64_t bytes = 0;
    if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) {
      ::close(fd_);
      throw system_error("cannot read the size of", path);
    }
    // Integer division drops any partial sector at the end of the device.
    sectors_ = bytes / plessa::kSectorSize;
  } else {
    sectors_ = static_cast<std::uint64_t>(st.st_size) / plessa::kSectorSize;
  }
}

ImageDisk::~ImageDisk() {
  if (fd_ >= 0) ::close(fd_);
}

bool ImageDisk::read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* buffer) {
  const std::size_t size = std::size_t{count} * plessa::kSectorSize;
  // The bound is summed in 64 bits. So lba 0xFFFFFFFF with count 2 gives 4294967297, above any
  // smaller sector count, instead of wrapping to 1.
  if (std::uint64_t{lba} + count > sectors_ ||
      !transfer_all(::pread, fd_, buffer, size, static_cast<off_t>(lba) * plessa::kSectorSize))
    return false;
  return true;
}

bool ImageDisk::write_sectors(std::uint32_t lba, std::uint32_t count, const std::uint8_t* buffer) {
  const std::size_t size = std::size_t{count} * plessa::kSectorSize;
  if (std::uint64_t{lba} + count > sectors_ ||
      !transfer_all(::pwrite, fd_, buffer, size, static_cast<off_t>(lba) * plessa::kSectorSize))
    return false;
  // Only writes that completed in full are counted.
  bytes_written_ += size;
  return true;
}

void ImageDisk::flush() {
  if (::fsync(fd_) != 0) throw std::runtime_error(std::string("cannot flush the card: ") + std::strerror(errno));
}

}  // namespace cardfmt
