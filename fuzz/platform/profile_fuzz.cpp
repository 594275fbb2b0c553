// Feeds arbitrary bytes to the profile reader as an INI file, reads a few
// keys (present and missing, at several buffer sizes), then writes a key into
// a copy and checks the write can be read back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile.h"

namespace {

// A private folder for the inputs, removed when the fuzzer exits normally.
class ScratchFolder {
 public:
  ScratchFolder() {
    // Memory-backed when available: every input is written and rewritten.
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "fuzz-profile-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::filesystem::path scratch_folder() {
  static const ScratchFolder folder;
  return folder.path();
}

void write_file(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = scratch_folder() / "input.ini";
  write_file(file, data, size);

  for (const char* section : {"Tool", "tool", "\xE6\xB5\x8B"}) {
    for (const char* key : {"Name", "count", "Missing"}) {
      (void)platform::profile_read_int(file, section, key, -1);
      for (std::size_t buffer : {0u, 1u, 2u, 3u, 4u, 260u}) {
        const std::string value = platform::profile_read_string(file, section, key, "dflt", buffer);
        if (buffer > 0 && value.size() > 3 * (buffer - 1)) std::abort();  // at most 3 UTF-8 bytes per GBK byte
      }
    }
  }

  if (platform::profile_write_string(file, "Tool", "Written", "value 1")) {
    if (platform::profile_read_string(file, "Tool", "Written", "", 260) != "value 1") std::abort();
  }
  return 0;
}
