#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

// The representable calendar: 0001-01-01 .. 9999-12-31 as day numbers of DateTime.
constexpr std::int64_t kFirstDay = -693593;
constexpr std::int64_t kEndDay = 2958466;  // one past 9999-12-31

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool ValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool ValidTime(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         millisecond >= 0 && millisecond < 1000;
}

// Days from 1970-01-01 to a proleptic Gregorian date (the era-based algorithm: exact for every
// year, no table and no loop).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = static_cast<int>(static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2));
}

std::string DateText(int year, int month, int day) {
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d", year, month, day);
  return text;
}

CivilTime FromTm(const tm& fields, int millisecond) {
  return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
          fields.tm_min,         fields.tm_sec,     millisecond};
}

}  // namespace

DateTime EncodeDate(int year, int month, int day) {
  if (!ValidDate(year, month, day))
    throw ConversionError("Invalid date: " + DateText(year, month, day));
  return static_cast<DateTime>(DaysFromCivil(year, month, day)) + kUnixEpochDate;
}

DateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (!ValidTime(hour, minute, second, millisecond)) {
    char text[96];
    std::snprintf(text, sizeof text, "Invalid time: %02d:%02d:%02d.%03d", hour, minute, second,
                  millisecond);
    throw ConversionError(text);
  }
  const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<DateTime>(ms) / kMillisecondsPerDay;
}

DateTime EncodeDateTime(const CivilTime& time) {
  const DateTime date = EncodeDate(time.year, time.month, time.day);
  const DateTime of_day = EncodeTime(time.hour, time.minute, time.second, time.millisecond);
  return date < 0 ? date - of_day : date + of_day;
}

std::optional<DateTime> TryEncodeDateTime(const CivilTime& time) {
  if (!ValidDate(time.year, time.month, time.day) ||
      !ValidTime(time.hour, time.minute, time.second, time.millisecond))
    return std::nullopt;
  return EncodeDateTime(time);
}

CivilTime DecodeDateTime(DateTime value) {
  if (!std::isfinite(value) || value <= kFirstDay - 1 || value >= kEndDay) {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid date-time value: %g", value);
    throw ConversionError(text);
  }
  // Round the whole value once, so 23:59:59.9999 becomes the next day's midnight instead of a
  // time of day of 24:00.
  const std::int64_t total_ms = std::llround(value * static_cast<double>(kMillisecondsPerDay));
  const std::int64_t day_number = total_ms / kMillisecondsPerDay;  // toward zero
  std::int64_t ms_of_day = total_ms % kMillisecondsPerDay;
  if (ms_of_day < 0) ms_of_day = -ms_of_day;

  CivilTime result;
  CivilFromDays(day_number - static_cast<std::int64_t>(kUnixEpochDate), result.year, result.month,
                result.day);
  result.millisecond = static_cast<int>(ms_of_day % 1000);
  const std::int64_t seconds = ms_of_day / 1000;
  result.second = static_cast<int>(seconds % 60);
  result.minute = static_cast<int>(seconds / 60 % 60);
  result.hour = static_cast<int>(seconds / 3600);
  return result;
}

// tzset() first: glibc's localtime_r reads TZ only once, so a changed TZ would go unnoticed.
// tzset() itself returns at once when TZ is unchanged, but with TZ unset it looks at
// /etc/localtime each time (a system call); file times are converted once per file, so for them
// a change of the zone is taken up within a second.
namespace {
void RefreshTimeZone() {
  static std::atomic<std::int64_t> refreshed_at{std::numeric_limits<std::int64_t>::min()};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const std::int64_t tick = now.tv_sec;
  if (refreshed_at.exchange(tick) != tick) ::tzset();
}
}  // namespace

std::optional<CivilTime> LocalTimeOf(std::int64_t unix_seconds) {
  RefreshTimeZone();
  const time_t seconds = static_cast<time_t>(unix_seconds);
  tm fields{};
  if (!::localtime_r(&seconds, &fields)) return std::nullopt;
  return FromTm(fields, 0);
}

namespace {
// The offset from UTC (seconds east) in force at a Unix time; nothing when the C library cannot
// represent it.
std::optional<std::int64_t> OffsetAt(std::int64_t unix_seconds) {
  const time_t seconds = static_cast<time_t>(unix_seconds);
  tm fields{};
  if (!::localtime_r(&seconds, &fields)) return std::nullopt;
  return static_cast<std::int64_t>(fields.tm_gmtoff);
}
}  // namespace

// mktime would do, but it asks the system about /etc/localtime on every call when TZ is unset,
// and extraction converts one time per file. localtime_r answers from the zone read once, so the
// local time is solved here: an instant t is a solution when t + offset(t) is the wall time.
// The offsets a day before and a day after bracket every ordinary change of the clock. Where
// the clock went back and the wall time came twice, the earlier instant is taken; where it
// went forward and skipped the wall time, the offset in force before the change is applied (so
// 02:30 in a gap from 02:00 to 03:00 is 03:30 of the new time), as the C library does.
std::optional<std::int64_t> UnixTimeOfLocal(const CivilTime& time) {
  RefreshTimeZone();
  // Fields out of their ranges carry over into the next larger one, as with mktime.
  const std::int64_t months = time.year * 12LL + (time.month - 1);
  const std::int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
  const auto month = static_cast<unsigned>(months - year * 12 + 1);
  const std::int64_t wall = (DaysFromCivil(year, month, 1) + time.day - 1) * kSecondsPerDay +
                            (time.hour * 60LL + time.minute) * 60 + time.second;
  const std::optional<std::int64_t> before = OffsetAt(wall - kSecondsPerDay);
  const std::optional<std::int64_t> after = OffsetAt(wall + kSecondsPerDay);
  const std::optional<std::int64_t> near = OffsetAt(wall);
  if (!before || !after || !near) return std::nullopt;
  std::optional<std::int64_t> found;
  for (const std::int64_t offset : {*before, *near, *after}) {
    const std::int64_t candidate = wall - offset;
    const std::optional<std::int64_t> in_force = OffsetAt(candidate);
    if (!in_force) return std::nullopt;
    if (*in_force == offset && (!found || candidate < *found)) found = candidate;
  }
  return found ? *found : wall - *before;
}

std::int64_t CurrentBiasSeconds() {
  ::tzset();
  const time_t now = ::time(nullptr);
  tm fields{};
  if (!::localtime_r(&now, &fields)) return 0;
  return -static_cast<std::int64_t>(fields.tm_gmtoff);
}

DateTime CurrentLocalDateTime() {
  ::tzset();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm fields{};
  if (!::localtime_r(&now.tv_sec, &fields)) return 0;
  return EncodeDateTime(FromTm(fields, static_cast<int>(now.tv_nsec / 1000000)));
}

}  // namespace kovlin
