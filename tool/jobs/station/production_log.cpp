/*
 * Builds each line from a single clock reading, converts it from UTF-8 to GBK, turns line feeds
 * into CR LF and appends it to that month's file under the mutex. The same reading names the file
 * and stamps the prefix, so a line written across a month boundary always lands in the month its
 * prefix shows. current_file reads the clock separately and takes no lock.
 */
#include "tool/jobs/station/production_log.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/stdio_file.h"

namespace tarnbeck {
namespace {

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb"; the eight spare bytes cover a few line
// ends without reallocating.
std::string with_crlf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string log_file_name(const platform::LocalTime& t) {
  char name[64];
  std::snprintf(name, sizeof name, "%4d年%2d月 log.txt", t.year, t.month);
  return name;
}

std::string log_line_prefix(const platform::LocalTime& t) {
  char prefix[96];
  std::snprintf(prefix, sizeof prefix, "%4d/%2d/%2d %2d:%2d:%2d:%4d : ", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return prefix;
}

ProductionLog::ProductionLog(std::filesystem::path directory, Clock clock)
    : directory_(std::move(directory)), clock_(std::move(clock)) {}

std::filesystem::path ProductionLog::current_file() const {
  return platform::resolve_path(log_file_name(clock_()), directory_);
}

int ProductionLog::append_log(std::string_view message) {
  const std::lock_guard lock(mutex_);
  const platform::LocalTime now = clock_();
  const std::filesystem::path file = platform::resolve_path(log_file_name(now), directory_);
  std::string line = log_line_prefix(now);
  line += message;
  line += '\n';
  const std::string bytes = with_crlf_line_ends(platform::utf8_to_gbk(line));
  const std::unique_ptr<std::FILE, FileCloser> out(platform::open_file(file, "ab"));
  // An open failure returns 0 before anything is written; the FileCloser closes the file on every
  // return path below.
  if (!out) return 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  return written && std::fflush(out.get()) == 0 ? 1 : 0;
}

}  // namespace tarnbeck
