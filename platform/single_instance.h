#pragma once
// A system-wide named lock standing in for a named mutex that keeps a second
// copy of a program from running: an flock on "<runtime dir>/<name>.lock".
// The kernel drops the lock when the holder exits or crashes.

#include <filesystem>
#include <string_view>

namespace platform {

// The per-user runtime folder of the system: $XDG_RUNTIME_DIR/tarnbeck when
// XDG_RUNTIME_DIR is set, else /tmp/tarnbeck-<uid>. Created on demand.
std::filesystem::path runtime_directory();

class SingleInstanceLock {
 public:
  // Tries to take the lock named `name` without waiting.
  explicit SingleInstanceLock(std::string_view name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // True when this object holds the lock; false when another holder has it
  // (or the lock file could not be opened).
  bool acquired() const { return fd_ >= 0; }
  void release();

  // The lock file used for `name` (characters other than letters, digits,
  // '-', '_', '.' and blanks become '_').
  static std::filesystem::path lock_file_for(std::string_view name);

 private:
  int fd_ = -1;
};

}  // namespace platform
