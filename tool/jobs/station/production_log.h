#pragma once
// The production log: one time-stamped line per event of a job, appended to
// a file per calendar month ("%4d年%2d月 log.txt") beside the program.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarnbeck {

// The log file name of the month of t, e.g. "2026年 3月 log.txt" (UTF-8).
std::string log_file_name(const platform::LocalTime& t);

// The line prefix "%4d/%2d/%2d %2d:%2d:%2d:%4d : " of t.
std::string log_line_prefix(const platform::LocalTime& t);

// The station's production log. The program makes one, writing beside the
// program (or where a station keeps its logs), and hands it to the window,
// the terminal and the jobs; tests give their own directory and clock.
class ProductionLog {
 public:
  using Clock = std::function<platform::LocalTime()>;

  explicit ProductionLog(std::filesystem::path directory, Clock clock = platform::local_time_now);
  ProductionLog(const ProductionLog&) = delete;
  ProductionLog& operator=(const ProductionLog&) = delete;

  // Appends "<prefix><message>" and a line end to the current month's log,
  // creating the file when missing. The message is UTF-8 and is stored in
  // GBK; every line feed reaches the file as CR LF, as a text-mode file
  // wrote it. Returns 1 when the line was written, 0 when the file could not
  // be opened or written. Safe to call from several threads: lines are
  // never interleaved.
  int append_log(std::string_view message);

  const std::filesystem::path& directory() const { return directory_; }
  // The file the next line goes to.
  std::filesystem::path current_file() const;

 private:
  const std::filesystem::path directory_;
  const Clock clock_;
  // Held around building the path and the open/write/close of a line, so
  // that jobs finishing together neither lose nor tear lines.
  std::mutex mutex_;
};

}  // namespace tarnbeck
