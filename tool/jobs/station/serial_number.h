#pragma once
// The serial number a station writes to a card, and the one-line production
// report that goes with it. Numbers are handled as the bytes they have on the
// card and in the report (code page 936); a bar-code scanner types ASCII.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarnbeck {

inline constexpr std::size_t kSerialLength = 18;
inline constexpr std::uint32_t kSerialSector = 0x18000;
inline constexpr std::uint32_t kSectorBytes = 512;

// True when `number` (GBK bytes) can name a report file: not empty, no "..",
// no "/" or backslash, no NUL or other control character.
bool is_safe_file_name(std::string_view number);

// 1 when `number` has exactly 18 bytes, begins with an ASCII letter or digit,
// is a safe file name (above) and matches `mask` position by position ("*"
// accepts any byte). Positions past the end of a shorter mask accept any byte.
int IsValidSerial(std::string_view number, std::string_view mask);

// The 512 bytes of the serial-number sector: the number's 18 bytes, then zeros.
void fill_serial_sector(std::string_view number, std::uint8_t* sector);

// The number stored in a sector: its first 18 bytes, up to the first zero.
std::string stored_serial_text(const std::uint8_t* sector);

// The report line "#|01.P/N:...|...#" for the given results and local time.
std::string report_text(std::string_view number, bool serial_written, bool clock_set, const platform::LocalTime& now);

// "c:\PASS\<number>.KRL" when both steps passed, else "c:\FAIL\<number>.KRL",
// with c:\ standing for platform::drive_c_root().
std::filesystem::path report_path(std::string_view number, bool passed);

// Writes the report file anew with the local time now. A folder that does not
// exist (or a file that cannot be created) skips the report without a
// message: the station goes on with the next device. A number that is not a
// safe file name writes nothing. True when written.
bool WriteReport(std::string_view number, bool serial_written, bool clock_set, const platform::Clock& clock);

}  // namespace tarnbeck
