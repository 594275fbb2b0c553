/*
 * Tests the platform clock: a FixedClock that reports a set local time, the host's local time with
 * its zone offset, and a monotonic microsecond counter measured against sleep_ms.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace platform {
namespace {

TEST(Clock, FixedClockGivesItsTimeAndLocalSeconds) {
  LocalTime fixed{.year = 2024, .month = 2, .day = 29, .hour = 13, .minute = 5, .second = 9, .millisecond = 123,
                  .weekday = 0};
  const FixedClock clock(fixed);
  const LocalTime now = clock.local_time();
  EXPECT_EQ(now.year, 2024);
  EXPECT_EQ(now.month, 2);
  EXPECT_EQ(now.day, 29);
  EXPECT_EQ(now.millisecond, 123);
  // local_time recomputes the weekday from the date, so the 0 passed in is not kept.
  EXPECT_EQ(now.weekday, 4);  // a Thursday, whatever the caller passed
  // The local fields are counted as if they were UTC. 2024-02-29 00:00 is 1709164800, plus 13 h 5
  // min 9 s (47109 s), gives 1709211909. The milliseconds are dropped.
  EXPECT_EQ(clock.local_seconds_since_1970(), 1709211909);
  EXPECT_GE(system_clock().local_time().year, 2024);  // the host's clock is untouched
}

TEST(Clock, LocalSecondsAddTheZoneOffset) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  ::setenv("TZ", "CST-8", 1);  // eight hours east of UTC, no daylight saving
  ::tzset();
  const std::int64_t before = std::time(nullptr);
  const std::int64_t local = local_seconds_since_1970();
  const std::int64_t after = std::time(nullptr);
  // Removing the eight-hour offset must land between two time() calls taken around it, which shows
  // the local seconds equal UTC plus the zone offset.
  EXPECT_GE(local - 8 * 3600, before);
  EXPECT_LE(local - 8 * 3600, after);
  const LocalTime now = local_time_now();
  std::time_t t = static_cast<std::time_t>(local - 8 * 3600);
  std::tm parts{};
  ::localtime_r(&t, &parts);
  // The local seconds are converted back through localtime_r, which must agree with local_time_now
  // on the year and month.
  EXPECT_EQ(now.year, parts.tm_year + 1900);
  EXPECT_EQ(now.month, parts.tm_mon + 1);
  // Restores the caller's TZ, or removes it, and calls tzset so later tests see the original zone.
  if (saved) ::setenv("TZ", previous.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(Clock, MonotonicCounterNeverGoesBack) {
  const std::uint64_t first = monotonic_microseconds();
  sleep_ms(1);
  // A 1 ms sleep must move the counter forward by at least 1000 microseconds.
  EXPECT_GE(monotonic_microseconds(), first + 1000);
}

}  // namespace
}  // namespace platform
