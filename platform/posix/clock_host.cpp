// Linux time sources: the realtime clock broken down with the zone rules of
// the C library, and the monotonic steady clock.

#include <time.h>

#include <chrono>

#include "platform/clock.h"
#include "platform/host.h"

namespace platform {

namespace detail {

LocalTime host_local_time() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  ::localtime_r(&now.tv_sec, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millisecond = static_cast<int>(now.tv_nsec / 1'000'000);
  t.weekday = parts.tm_wday;
  return t;
}

std::int64_t host_local_seconds_since_1970() {
  const time_t now = ::time(nullptr);
  tm parts{};
  ::localtime_r(&now, &parts);
  return static_cast<std::int64_t>(now) + parts.tm_gmtoff;
}

}  // namespace detail

std::uint64_t monotonic_microseconds() {
  const auto since_origin = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since_origin).count());
}

}  // namespace platform
