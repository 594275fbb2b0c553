/*
 * Implements each record operation under one hold of mutex_, so loads, saves and counter changes
 * cannot interleave with a snapshot or a read of the count.
 */
#include "tool/config/board_record.h"

namespace tarnbeck {

BoardSettings BoardRecord::snapshot() const {
  const std::lock_guard lock(mutex_);
  return board_;
}

int BoardRecord::load(std::string_view name) {
  const std::lock_guard lock(mutex_);
  return load_board(program_dir_, name, board_);
}

int BoardRecord::save() {
  const std::lock_guard lock(mutex_);
  return save_board(program_dir_, board_.board_file, board_);
}

int BoardRecord::count_and_save() {
  const std::lock_guard lock(mutex_);
  // Counting and saving under the same hold means the file always gets this increment.
  ++board_.programme_count;
  return save_board(program_dir_, board_.board_file, board_);
}

int BoardRecord::reset_and_save(std::int32_t* cleared) {
  const std::lock_guard lock(mutex_);
  // Taken before zeroing, so a device counted just before the clearing is reported.
  if (cleared != nullptr) *cleared = board_.programme_count;
  board_.programme_count = 0;
  return save_board(program_dir_, board_.board_file, board_);
}

std::int32_t BoardRecord::programme_count() const {
  const std::lock_guard lock(mutex_);
  return board_.programme_count;
}

}  // namespace tarnbeck
