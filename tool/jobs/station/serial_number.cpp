/*
 * Checks scanned serial numbers against a mask and file-name rules, lays a number out in its card
 * sector and reads it back, and writes the one-line report into a PASS or FAIL folder. Numbers
 * stay as GBK bytes throughout; only report_path converts them to UTF-8, for the file name.
 * WriteReport repeats the file-name check, so even a number that never went through IsValidSerial
 * cannot leave its folder.
 */
#include "tool/jobs/station/serial_number.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace tarnbeck {

namespace {

bool is_ascii_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string pass_or_fail(bool passed) { return passed ? "PASS" : "FAIL"; }

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool is_separator(unsigned char c) { return c == '/' || c == '\\'; }
bool is_gbk_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }


}  // namespace

bool is_safe_file_name(std::string_view number) {
  // ".." is refused anywhere in the text, not only as a whole name, so "a..b" fails too.
  if (number.empty() || number.find("..") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < number.size(); ++i) {
    const auto c = static_cast<unsigned char>(number[i]);
    // The second byte of a GBK character may have the value of a backslash;
    // it is part of the character, not a separator.
    if (is_gbk_lead_byte(c) && i + 1 < number.size()) {
      ++i;
      continue;
    }
    if (is_control(c) || is_separator(c)) return false;
  }
  return true;
}

int IsValidSerial(std::string_view number, std::string_view mask) {
  if (number.size() != kSerialLength) return 0;
  if (!is_ascii_alphanumeric(number.front())) return 0;
  // The number names the report file: it must stay one plain file name in
  // the PASS or FAIL folder, whatever the mask lets through.
  if (!is_safe_file_name(number)) return 0;
  // With mask "AB**", only the first four bytes are checked: 'A', 'B', then any two bytes. Bytes 4
  // to 17 pass whatever they hold, and an empty mask accepts any number that passed the checks
  // above.
  for (std::size_t i = 0; i < number.size() && i < mask.size(); ++i) {
    if (mask[i] != '*' && mask[i] != number[i]) return 0;
  }
  return 1;
}

// `sector` must have kSectorBytes writable bytes; a number longer than 18 bytes is cut to 18, and
// a shorter one is followed by zeros.
void fill_serial_sector(std::string_view number, std::uint8_t* sector) {
  std::memset(sector, 0, kSectorBytes);
  std::memcpy(sector, number.data(), number.size() < kSerialLength ? number.size() : kSerialLength);
}

std::string stored_serial_text(const std::uint8_t* sector) {
  std::size_t length = 0;
  while (length < kSerialLength && sector[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(sector), length);
}

std::string report_text(std::string_view number, bool serial_written, bool clock_set, const platform::LocalTime& now) {
  char date[64];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", now.month, now.day, now.year);
  char time[32];
  std::snprintf(time, sizeof time, "%02d/%02d", now.hour, now.minute);
  std::string line = "#|";
  line += "01.P/N:" + std::string(number) + "|";
  line += "02.DEVICE_NAME:NV480 |";
  line += "03.SYSTEM_DATE:" + std::string(date) + "|";
  line += "04.SYSTEM_TIME:" + std::string(time) + "|";
  line += "05.SN PROGRAM:" + pass_or_fail(serial_written) + " |";
  line += "06.TIME SYNC:" + pass_or_fail(clock_set) + " |";
  line += "#";
  return line;
}

std::filesystem::path report_path(std::string_view number, bool passed) {
  // The number is GBK bytes; file names are UTF-8 here.
  return platform::drive_c_root() / (passed ? "PASS" : "FAIL") / (platform::gbk_to_utf8(number) + ".KRL");
}

bool WriteReport(std::string_view number, bool serial_written, bool clock_set, const platform::Clock& clock) {
  if (!is_safe_file_name(number)) return false;
  const auto path = report_path(number, serial_written && clock_set);
  std::error_code error;
  // The error_code overload reports a failed check as false instead of throwing, so a missing PASS
  // or FAIL folder just returns false.
  if (!std::filesystem::is_directory(path.parent_path(), error)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string line = report_text(number, serial_written, clock_set, clock.local_time());
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace tarnbeck
