// A board setting file of arbitrary bytes: loading it either succeeds or
// reports a missing key, and the record's texts stay within their limits.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "tool/config/board_settings.h"

namespace {

// One scratch program directory per user, reused by every run (libFuzzer
// ends without running exit handlers, so a directory per process would pile up).
std::filesystem::path fuzz_program_directory() {
  static const std::filesystem::path directory = [] {
    auto d = std::filesystem::temp_directory_path() / ("tarnbeck-board-fuzz-" + std::to_string(::getuid()));
    std::filesystem::create_directories(d / "tool_cfg" / "user_board_setting");
    return d;
  }();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz_program_directory() / "tool_cfg" / "user_board_setting" / "fuzz.ini";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  tarnbeck::BoardSettings board;
  const int result = tarnbeck::load_board(fuzz_program_directory(), "fuzz.ini", board);
  if (result != 0 && result != -1) std::abort();
  if (board.max_file_count < 0 || board.max_file_count > tarnbeck::kMaxFiles) std::abort();
  if (board.serial_number.size() >= tarnbeck::kSerialNumberBuffer * 3) std::abort();  // UTF-8 of 63 GBK bytes
  if (board.cid_psn_model.size() >= tarnbeck::kCidPsnModelBuffer * 3) std::abort();
  for (const auto& f : board.files)
    if (f.file_name.size() >= tarnbeck::kFileNameBuffer * 3) std::abort();
  return 0;
}
