// A skymedi settings file of arbitrary bytes and a card information block
// from the device: reading the card's open-card file names either finds all
// five or none, and never reads outside the block.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tool/jobs/cards/card_open_skymedi.h"

namespace {

const std::filesystem::path& settings_folder() {
  static const std::filesystem::path folder = [] {
    auto d = std::filesystem::temp_directory_path() / ("tarnbeck-skymedi-fuzz-" + std::to_string(::getuid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first 35 bytes are the device's card information block, the rest
  // the settings file.
  tarnbeck::CardInfoBlock block{};
  const std::size_t block_bytes = std::min(size, block.size());
  std::copy(data, data + block_bytes, block.begin());
  std::ofstream(settings_folder() / tarnbeck::kOpenCardSettingsFile, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + block_bytes), static_cast<std::streamsize>(size - block_bytes));

  if (tarnbeck::flash_section_name(block).size() != 30) std::abort();
  const auto files = tarnbeck::read_open_card_files(settings_folder(), block);
  if (files && (files->file0.empty() || files->file1.empty() || files->file2.empty() ||
                files->llf_parameter.empty() || files->fdm_file.empty())) {
    std::abort();
  }
  return 0;
}
