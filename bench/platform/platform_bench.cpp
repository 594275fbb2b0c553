// Figures for the platform layer parts that sit on the tool's paths: reading
// a board setting file key by key (as loading a board does), writing a key
// back (as after every device), and GBK <-> UTF-8 conversion of log text.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/profile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts the elapsed steady-clock time to microseconds as a double, so per-key costs below one
// microsecond keep their fraction.
double microseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A board-setting-sized file: 12 sections of 25 keys.
std::string board_like_file() {
  // Uses CRLF line endings and a blank line after each section; each value is s*100+k, e.g. Key7
  // in Section3 holds 307, so 300 distinct keys are written.
  std::string text = "; board settings\r\n";
  for (int s = 0; s < 12; ++s) {
    text += "[Section" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 25; ++k) text += "Key" + std::to_string(k) + " = " + std::to_string(s * 100 + k) + "\r\n";
    text += "\r\n";
  }
  return text;
}

}  // namespace

int main() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer and
  // then names the created directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-platform-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path folder = pattern;
  const std::filesystem::path file = folder / "board.ini";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the first timed read.
  std::ofstream(file, std::ios::binary) << board_like_file();

  constexpr int kReads = 3000;
  long long checksum = 0;
  auto start = Clock::now();
  // Because 12 and 25 share no factor, i%12 and i%25 walk all 300 section/key pairs, each ten
  // times over 3000 reads. The names differ in case from the file's, so only matched keys add to
  // the checksum and a miss adds the default 0; a lookup that matches every pair gives 1686000.
  for (int i = 0; i < kReads; ++i)
    checksum += platform::profile_read_int(file, "section" + std::to_string(i % 12), "KEY" + std::to_string(i % 25), 0);
  std::printf("profile read (300-key file):   %8.1f us per key (checksum %lld)\n", microseconds_since(start) / kReads,
              checksum);

  constexpr int kWrites = 100;
  start = Clock::now();
  for (int i = 0; i < kWrites; ++i)
    platform::profile_write_string(file, "Section5", "Counter", std::to_string(i));
  std::printf("profile write (flushed rename): %8.1f us per key\n", microseconds_since(start) / kWrites);

  std::string gbk;
  // Each copy is 38 bytes, four of them non-ASCII, so the input is 760000 bytes, about 0.72 MiB.
  for (int i = 0; i < 20000; ++i) gbk += "2026-12-12 16:00:00 \xB2\xE2\xCA\xD4 PASS port 3\r\n";
  start = Clock::now();
  const std::string utf8 = platform::gbk_to_utf8(gbk);
  const double to_utf8 = microseconds_since(start);
  start = Clock::now();
  const std::string back = platform::utf8_to_gbk(utf8);
  const double to_gbk = microseconds_since(start);
  // Both directions are rated against the GBK input size, so the UTF-8 -> GBK figure does not
  // reflect the larger UTF-8 text it reads.
  const double mib = static_cast<double>(gbk.size()) / (1024.0 * 1024.0);
  std::printf("GBK -> UTF-8:                  %8.1f MiB/s\n", mib / (to_utf8 / 1e6));
  std::printf("UTF-8 -> GBK:                  %8.1f MiB/s (round trip %s)\n", mib / (to_gbk / 1e6),
              back == gbk ? "exact" : "DIFFERS");

  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing after the figures are printed.
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
