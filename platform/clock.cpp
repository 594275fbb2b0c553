/*
 * Turns LocalTime calendar fields into day and second counts since 1970-01-01. SystemClock and the
 * free functions take live time from the host layer. FixedClock instead keeps the LocalTime it was
 * given, fills in its weekday when it is built, and works out its seconds by arithmetic.
 * system_clock hands out a single shared SystemClock.
 */
#include "platform/clock.h"

#include "platform/host.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // January and February count as the end of the previous year, so the leap day is the year's last
  // day: 2000-02-29 becomes day 365 of year 1999.
  year -= month <= 2;
  // Subtracting 399 makes the division round down for negative years, so year -1 falls in era -1
  // and not era 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. Tracing 1970-01-01: era 4, year_of_era
  // 369, day_of_year 306, day_of_era 135080, which gives 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

std::int64_t seconds_of(const LocalTime& t) {
  // The fields are used as they stand, with no time-zone shift and no range check on month or day.
  return days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
         t.hour * 3600 + t.minute * 60 + t.second;
}

int weekday_of(const LocalTime& t) {
  const std::int64_t days = days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

}  // namespace

LocalTime local_time_now() { return detail::host_local_time(); }

std::int64_t local_seconds_since_1970() { return detail::host_local_seconds_since_1970(); }

LocalTime SystemClock::local_time() const { return local_time_now(); }

std::int64_t SystemClock::local_seconds_since_1970() const { return platform::local_seconds_since_1970(); }

// Whatever weekday the caller passed in is replaced by one worked out from the date.
FixedClock::FixedClock(LocalTime at) : at_(at) { at_.weekday = weekday_of(at_); }

std::int64_t FixedClock::local_seconds_since_1970() const { return seconds_of(at_); }

const Clock& system_clock() {
  // The static is built on first use and then shared by every caller.
  static const SystemClock clock;
  return clock;
}

void sleep_ms(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace platform
