/*
 * Creates a unique directory with mkdtemp, trying /dev/shm first when asked for memory, then
 * $TMPDIR or /tmp. An empty path means every attempt failed, and the destructor removes the tree,
 * ignoring errors. The helpers write reproducible test files and find the build's bin directory.
 */
#include "bench/support/scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace bench {

ScratchDirectory::ScratchDirectory(const std::string& name, bool in_memory) {
  std::vector<std::filesystem::path> parents;
  if (in_memory) parents.emplace_back("/dev/shm");
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  parents.emplace_back(tmp && *tmp ? tmp : "/tmp");
  for (const auto& parent : parents) {
    std::string pattern = (parent / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) {
      path_ = pattern;
      return;
    }
  }
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool write_random_file(const std::filesystem::path& file, std::size_t size, std::uint32_t seed) {
  std::vector<char> bytes(size);
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  // A 13/7/17 xorshift step makes eight bytes, lowest first; the last step is cut short, e.g. a
  // 10-byte file uses two steps and two bytes of the second.
  for (std::size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(x >> (8 * k));
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

std::filesystem::path build_bin_directory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "bin";
  // <build>/bench/prog gives <build>/bin; if the link cannot be read, the relative path "bin" is
  // returned.
  return self.parent_path().parent_path() / "bin";
}

}  // namespace bench
