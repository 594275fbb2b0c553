/*
 * Reads a whole file into a string, and replaces a file's contents by writing a sibling temporary
 * file, flushing it and renaming it over the target, so readers see either the old bytes or the
 * new ones. FileDescriptor owns an open descriptor and closes it when it goes out of scope.
 * close_checked lets the replace path see a close error before it renames. The steps of
 * replace_file_atomically run in this order: create, copy mode, write, flush, close, rename, and
 * unlink on any failure.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // The descriptor is marked closed before close is called, so the destructor never closes it a
  // second time, even when close fails.
  bool close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than asked, so the rest is sent again. An interrupted call is
    // retried; any other error fails.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::filesystem::path temporary_sibling(const std::filesystem::path& file) {
  // The process id keeps names from different processes apart, and this counter keeps names within
  // one process apart. For app.ini this gives ".app.ini.tmp.4242.0", then ".app.ini.tmp.4242.1".
  static std::atomic<unsigned long> counter{0};
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict overlap
  // for "literal" + std::string&&.
  std::string name = ".";
  name.append(file.filename().string()).append(".tmp.").append(std::to_string(::getpid())).append(".");
  name.append(std::to_string(counter.fetch_add(1, std::memory_order_relaxed)));
  return file.parent_path() / name;
}

}  // namespace

ReadStatus read_whole_file(const std::filesystem::path& file, std::string& bytes) {
  bytes.clear();
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::failed;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return ReadStatus::failed;
  // The size is only a capacity hint. Reading continues to end of file, so a file that reports no
  // size still reads whole.
  if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return ReadStatus::failed;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return ReadStatus::ok;
}

bool replace_file_atomically(const std::filesystem::path& requested, std::string_view bytes) {
  // Through a symbolic link the target is replaced, not the link itself.
  std::filesystem::path file = requested;
  std::error_code error;
  if (std::filesystem::is_symlink(requested, error)) {
    std::filesystem::path target = std::filesystem::canonical(requested, error);
    if (!error) file = std::move(target);
  }
  const std::filesystem::path temporary = temporary_sibling(file);
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  struct stat existing {};
  bool ok = true;
  if (::stat(file.c_str(), &existing) == 0) ok = ::fchmod(fd.get(), existing.st_mode & 07777) == 0;
  ok = ok && write_all(fd.get(), bytes) && ::fdatasync(fd.get()) == 0;
  // close runs even after a failed write, and a close error also fails the replacement.
  ok = fd.close_checked() && ok;
  ok = ok && ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace platform
