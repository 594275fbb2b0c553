#pragma once
// Scratch places of a bench run, removed at the end.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

// A fresh directory under `parent` (memory-backed /dev/shm when `in_memory`
// and the machine has it, else $TMPDIR or /tmp); removed with its contents.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name, bool in_memory = false);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  std::filesystem::path path_;
};

// Writes `size` reproducible pseudo-random bytes to `file`; false on error.
bool write_random_file(const std::filesystem::path& file, std::size_t size, std::uint32_t seed);

// The directory of the running bench program's build: bench programs live in
// <build>/bench, the executables in <build>/bin.
std::filesystem::path build_bin_directory();

}  // namespace bench
