// Windows time sources: GetLocalTime for the broken-down local time, the
// system time converted with the zone's current bias for local seconds, and
// the performance counter for monotonic time.

#include <windows.h>

#include "platform/clock.h"
#include "platform/host.h"

namespace platform {

namespace detail {

LocalTime host_local_time() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.millisecond = now.wMilliseconds;
  t.weekday = now.wDayOfWeek;
  return t;
}

std::int64_t host_local_seconds_since_1970() {
  // FILETIME counts 100 ns units since 1601-01-01.
  constexpr std::int64_t kUnitsPerSecond = 10'000'000;
  constexpr std::int64_t kUnitsFrom1601To1970 = 116'444'736'000'000'000;
  FILETIME utc{};
  FILETIME local{};
  ::GetSystemTimeAsFileTime(&utc);
  if (!::FileTimeToLocalFileTime(&utc, &local)) local = utc;
  const std::int64_t units =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime);
  return (units - kUnitsFrom1601To1970) / kUnitsPerSecond;
}

}  // namespace detail

std::uint64_t monotonic_microseconds() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER f{};
    ::QueryPerformanceFrequency(&f);
    return static_cast<std::uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  const std::uint64_t ticks = static_cast<std::uint64_t>(counter.QuadPart);
  // Split to avoid overflowing ticks * 1e6.
  return ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency;
}

}  // namespace platform
