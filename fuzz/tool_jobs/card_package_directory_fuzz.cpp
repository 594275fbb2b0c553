// A package whose directory holds arbitrary bytes: reading its entries and
// appending files in every mode stays inside the 1 MiB package, and an
// appended file's entry points at data inside it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool/jobs/cards/open_card_package.h"

namespace {

// A small file to append, written once per process.
const std::filesystem::path& sample_file() {
  static const std::filesystem::path file = [] {
    auto path = std::filesystem::temp_directory_path() / ("tarnbeck-package-fuzz-" + std::to_string(::getuid()));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(1300, 'p');
    return path;
  }();
  return file;
}

void check_entry(const tarnbeck::PackageEntry& e) {
  if (e.name.size() > tarnbeck::kEntryNameSize) std::abort();  // unterminated: all 32 bytes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> buffer(tarnbeck::kPackageSize);
  tarnbeck::OpenCardPackage package(buffer.data());
  // The directory (and whatever follows) as the input gives it.
  std::memcpy(buffer.data(), data, size < buffer.size() ? size : buffer.size());
  for (std::size_t i = 0; i < tarnbeck::kDirectoryEntries; ++i) check_entry(package.entry(i));
  const std::size_t free_before = package.first_free_entry();
  if (free_before > tarnbeck::kDirectoryEntries) std::abort();
  for (const auto mode : {tarnbeck::PackMode::whole, tarnbeck::PackMode::suffixed, tarnbeck::PackMode::per_block}) {
    const std::size_t at = package.first_free_entry();
    if (!package.append_file(sample_file(), "llf1_x", mode)) continue;
    const tarnbeck::PackageEntry e = package.entry(at);
    if (std::uint64_t{e.offset} + e.length > tarnbeck::kPackageSize) std::abort();
    if (e.offset < tarnbeck::kPackageDataStart) std::abort();
  }
  return 0;
}
