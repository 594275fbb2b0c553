// The cost of saving the board after each device: BoardRecord::count_and_save on
// the sample NAND board (seven files, so 26 keys in two files) in a copy of
// the factory kit's configuration on this machine's disk, beside the same
// keys written one profile write at a time, as the board was saved before.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/figures.h"
#include "bench/support/scratch.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tool/config/board_record.h"
#include "tool/config/board_settings.h"
#include "tool/config/tool_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kBoard = "\xE4\xBA\xA7\xE7\xBA\xBF" "A_NAND.ini";  // 产线A_NAND.ini
constexpr const char* kOtherName = "other.ini";
constexpr int kRounds = 40;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Every key save_board writes, one replacement of the file each, as the board
// was saved before. Each value differs from the one in the file (the history
// paths alternate between rounds), so that every write replaces the file, as
// every write did then.
bool save_key_by_key(const fs::path& program_dir, tarnbeck::BoardSettings& b, int round) {
  for (auto& history : b.history)
    for (auto& path : history) path.back() = round % 2 ? 'x' : 'y';
  b.advance_model = round % 2;
  b.storage_media = round % 2;
  b.force_erase = static_cast<std::uint8_t>(round % 2);
  b.format = static_cast<std::uint8_t>(round % 2);
  b.board_file = round % 2 ? kBoard : kOtherName;
  const fs::path file = tarnbeck::board_file_path(program_dir, kBoard);
  bool ok = platform::profile_write_string(tarnbeck::tool_file_path(program_dir), "HISTORY_BOARD", "Board_Name",
                                           b.board_file);
  ok = ok && platform::profile_write_string(file, "Fileset", "AdvanceModel", std::to_string(b.advance_model));
  ok = ok && platform::profile_write_string(file, "UserSetting", "StorageMedia", std::to_string(b.storage_media));
  ok = ok && platform::profile_write_string(file, "UserSetting", "ForceErase", std::to_string(b.force_erase));
  ok = ok && platform::profile_write_string(file, "UserSetting", "Format", std::to_string(b.format));
  ok = ok && platform::profile_write_string(file, "UserSetting", "ProgrammeCount", std::to_string(b.programme_count));
  for (int i = 0; i < b.max_file_count; ++i)
    for (int k = 0; k < tarnbeck::kHistoryDepth; ++k)
      ok = ok && platform::profile_write_string(file, "File" + std::to_string(i + 1) + "History", std::to_string(k),
                                                b.history[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Figures figures(bench::wants_json(argc, argv));
  // On the disk (not /dev/shm): the flush to the disk is what a save costs.
  bench::ScratchDirectory scratch("save-board-bench");
  if (!scratch.ok()) return EXIT_FAILURE;
  const fs::path kit = TARNBECK_FACTORY_KIT;
  std::error_code error;
  fs::copy(kit / "tool_cfg", scratch.path() / "tool_cfg", fs::copy_options::recursive, error);
  if (error) {
    std::fprintf(stderr, "save_board_bench: cannot copy %s: %s\n", (kit / "tool_cfg").c_str(), error.message().c_str());
    return EXIT_FAILURE;
  }
  tarnbeck::BoardSettings board;
  if (tarnbeck::load_board(scratch.path(), kBoard, board) != 0) {
    std::fprintf(stderr, "save_board_bench: the sample board does not load\n");
    return EXIT_FAILURE;
  }
  for (auto& history : board.history) history = {"D:\\images\\a.bin", "D:\\images\\b.bin", "D:\\images\\c.bin"};

  // The two ways in turn, each over all its rounds: one way's flushes must not
  // queue behind the other's.
  std::vector<double> saves, key_by_key;
  tarnbeck::BoardRecord record(scratch.path(), board);
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    if (record.count_and_save() != 0) return EXIT_FAILURE;
    saves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  tarnbeck::BoardSettings changing = board;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    if (!save_key_by_key(scratch.path(), changing, i)) return EXIT_FAILURE;
    key_by_key.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }

  const double save = median(saves);
  figures.note("save_board (count_and_save), %d keys in 2 files: %7.2f ms (median of %d; one replacement "
               "of the board file, the unchanged tool file left alone)\n",
               1 + 5 + 3 * board.max_file_count, save, kRounds);
  figures.note("every key written with a replacement of its own:      %7.2f ms (%.1fx)\n", median(key_by_key),
               median(key_by_key) / save);
  figures.add("save_board_ms", save);
  figures.add("save_board_key_by_key_ms", median(key_by_key));
  figures.finish();
  return EXIT_SUCCESS;
}
