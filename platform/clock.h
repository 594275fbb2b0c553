#pragma once
// Wall-clock and monotonic time, sleeping.

#include <cstdint>
#include <optional>

namespace platform {

// A broken-down local time like the Windows SYSTEMTIME: month 1..12,
// day 1..31, millisecond 0..999, weekday 0 = Sunday .. 6 = Saturday.
struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 4;

  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// The current local time (or the time fixed by set_clock_for_tests).
LocalTime local_time_now();

// Seconds since 1970-01-01 00:00 counted in local time, i.e. UTC seconds plus
// the zone offset in effect (derived from the fixed time when one is set).
std::int64_t local_seconds_since_1970();

// A monotonic counter in microseconds (arbitrary origin); never affected by
// the test clock.
std::uint64_t monotonic_microseconds();

// Blocks the calling thread for `milliseconds`.
void sleep_ms(unsigned milliseconds);

// Freezes local_time_now() and local_seconds_since_1970() at `fixed` (the
// weekday is recomputed from the date); std::nullopt restores the real clock.
void set_clock_for_tests(std::optional<LocalTime> fixed);

}  // namespace platform
