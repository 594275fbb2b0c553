#pragma once
// Wall-clock and monotonic time, sleeping.

#include <cstdint>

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

// The host's current local time.
LocalTime local_time_now();

// Seconds since 1970-01-01 00:00 counted in local time, i.e. UTC seconds plus
// the zone offset in effect.
std::int64_t local_seconds_since_1970();

// The wall clock as a service: whoever stamps a date (a UID, a report line, a
// device's clock, a formatted volume) is handed one, so a station or a test
// can run on a clock of its own choosing.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime local_time() const = 0;
  // Seconds since 1970-01-01 00:00 counted in local time.
  virtual std::int64_t local_seconds_since_1970() const = 0;
};

// The host's clock (local_time_now(), local_seconds_since_1970()).
class SystemClock final : public Clock {
 public:
  LocalTime local_time() const override;
  std::int64_t local_seconds_since_1970() const override;
};

// A clock standing at one moment (the weekday is derived from the date).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalTime at);
  LocalTime local_time() const override { return at_; }
  std::int64_t local_seconds_since_1970() const override;

 private:
  LocalTime at_;
};

// One shared instance of the host's clock, for owners that have no other.
const Clock& system_clock();

// A monotonic counter in microseconds (arbitrary origin).
std::uint64_t monotonic_microseconds();

// Blocks the calling thread for `milliseconds`.
void sleep_ms(unsigned milliseconds);

}  // namespace platform
