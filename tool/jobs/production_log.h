#pragma once
// The production log: one time-stamped line per event of a job, appended to
// a file per calendar month ("%4d年%2d月 log.txt") beside the program.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarnbeck {

// The log file name of the month of t, e.g. "2026年 3月 log.txt" (UTF-8).
std::string log_file_name(const platform::LocalTime& t);

// The line prefix "%4d/%2d/%2d %2d:%2d:%2d:%4d : " of t.
std::string log_line_prefix(const platform::LocalTime& t);

// Appends "<prefix><message>" and a line end to the current month's log,
// creating the file when missing. The message is UTF-8 and is stored in GBK;
// every line feed reaches the file as CR LF, as a text-mode file wrote it.
// Returns 1 when the line was written, 0 when the file could not be opened or
// written. Safe to call from several threads: lines are never interleaved.
int append_log(std::string_view message);

// The directory the log files go to: the program directory, unless replaced
// (tests, stations that keep logs elsewhere). An empty path restores it.
void set_log_directory(std::filesystem::path directory);
std::filesystem::path log_directory();

}  // namespace tarnbeck
