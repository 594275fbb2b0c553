/*
 * Provides the per-user runtime directory and a single-instance lock. The lock is an exclusive,
 * non-blocking flock on a file named after the sanitised instance name, held while the descriptor
 * stays open. When the file cannot be opened, or another process holds the lock, the constructor
 * leaves fd_ untouched. release unlocks and closes at most once.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

bool is_lock_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ' ';
}

}  // namespace

std::filesystem::path runtime_directory() {
  std::filesystem::path directory;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    directory = std::filesystem::path(runtime) / "tarnbeck";
  else
    directory = "/tmp/tarnbeck-" + std::to_string(::getuid());
  // Private to the user; mkdir fails harmlessly when it already exists.
  ::mkdir(directory.parent_path().c_str(), 0700);
  ::mkdir(directory.c_str(), 0700);
  return directory;
}

std::filesystem::path SingleInstanceLock::lock_file_for(std::string_view name) {
  std::string file_name;
  for (const char c : name) file_name.push_back(is_lock_name_character(c) ? c : '_');
  // A leading dot would hide the file, and an empty name would leave only ".lock", so "_" is
  // prefixed. For example, "" gives "_.lock" and ".x" gives "_.x.lock".
  if (file_name.empty() || file_name.front() == '.') file_name.insert(file_name.begin(), '_');
  file_name.append(".lock");
  return runtime_directory() / file_name;
}

SingleInstanceLock::SingleInstanceLock(std::string_view name) {
  const std::filesystem::path file = lock_file_for(name);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // If another holder has the lock, this fails at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  // The holder's process id, for an operator wondering who holds it.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, pid.data(), pid.size(), 0);
  }
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

void SingleInstanceLock::release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
