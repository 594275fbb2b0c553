#pragma once
// A fresh folder under $TMPDIR (or /tmp) for one test, removed afterwards,
// and the small file helpers every test folder needs.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace test_support {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/platform-test-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the factory kit staged beside the built programs ($TARNBECK_BIN_DIR:
// tool_cfg/ and the CPU type folders) into `program_directory`, so a test can
// change settings, counters and logs without touching the build tree.
inline void copy_staged_kit(const std::filesystem::path& program_directory) {
  namespace fs = std::filesystem;
  const char* bin = std::getenv("TARNBECK_BIN_DIR");
  const fs::path staged(bin != nullptr ? bin : ".");
  fs::create_directories(program_directory);
  fs::copy(staged / "tool_cfg", program_directory / "tool_cfg",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const char* cpu : {"6210", "6320", "6325", "6105B", "6430", "6540"}) {
    if (fs::exists(staged / cpu))
      fs::copy(staged / cpu, program_directory / cpu, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

}  // namespace test_support

// The platform tests were written against this name.
namespace platform::testing {
using test_support::read_bytes;
using test_support::ScratchDirectory;
using test_support::write_bytes;
}  // namespace platform::testing
