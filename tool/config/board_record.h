#pragma once
// The board setting in use, kept together with the lock that guards it and
// its files. Job threads count finished devices and save the board while the
// window thread reads it and changes the fields the operator edits, so every
// access goes through this object: a snapshot to work from, an edit under the
// lock, and the two counter operations that change the count and save it
// under one hold of the lock. The program keeps one record, so its lock is
// also what keeps two saves of the board file (and of the tool file's board
// name) from writing at once.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "tool/config/board_settings.h"

namespace tarnbeck {

class BoardRecord {
 public:
  // The board files lie under `program_dir`.
  explicit BoardRecord(std::filesystem::path program_dir, BoardSettings board = {})
      : program_dir_(std::move(program_dir)), board_(std::move(board)) {}
  BoardRecord(const BoardRecord&) = delete;
  BoardRecord& operator=(const BoardRecord&) = delete;

  // A copy taken under the lock; a job works from one for its whole run.
  BoardSettings snapshot() const;

  // Reads or changes fields under the lock; `action` gets the record and
  // must not call back into this object.
  template <class Action>
  decltype(auto) read(Action&& action) const {
    const std::lock_guard lock(mutex_);
    return action(static_cast<const BoardSettings&>(board_));
  }
  template <class Action>
  decltype(auto) edit(Action&& action) {
    const std::lock_guard lock(mutex_);
    return action(board_);
  }

  // load_board into the record; its result.
  int load(std::string_view name);
  // save_board of the record to its own board file; its result.
  int save();

  // After a successfully finished device: adds 1 to programme_count and
  // saves. Returns save_board's result.
  int count_and_save();
  // Clears the production counter and saves, so that a job finishing
  // meanwhile counts either before the clearing (and is in `cleared`) or
  // after it. Returns save_board's result.
  int reset_and_save(std::int32_t* cleared = nullptr);

  std::int32_t programme_count() const;
  const std::filesystem::path& program_directory() const { return program_dir_; }

 private:
  const std::filesystem::path program_dir_;
  mutable std::mutex mutex_;
  BoardSettings board_;
};

}  // namespace tarnbeck
