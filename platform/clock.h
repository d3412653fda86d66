// Dates and times: the date-time value the engine computes with, its calendar encoding, and the
// local time of the machine (time zone from the environment's TZ, as the C library reads it).
#pragma once

#include <cstdint>
#include <optional>

namespace kovlin {

// Days since 30 December 1899; the fraction is the time of day. A negative value counts days
// before that date in its integer part, and its fraction's magnitude is still the time of day
// (-1.25 is 29 December 1899, 06:00).
using DateTime = double;

inline constexpr DateTime kUnixEpochDate = 25569;  // 1 January 1970
inline constexpr std::int64_t kSecondsPerDay = 86400;
inline constexpr std::int64_t kMillisecondsPerDay = kSecondsPerDay * 1000;

// A calendar date and a time of day, each field in its natural range (month 1-12, day 1-31,
// hour 0-23, minute and second 0-59, millisecond 0-999).
struct CivilTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Years 1 to 9999; anything else, or a day the month does not have, raises ConversionError.
DateTime EncodeDate(int year, int month, int day);
// The fraction of a day; out-of-range fields raise ConversionError.
DateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
// Date and time together (for dates before 1899-12-30 the time is subtracted, see DateTime).
DateTime EncodeDateTime(const CivilTime& time);
// The same without raising: nothing when a field is out of range.
std::optional<DateTime> TryEncodeDateTime(const CivilTime& time);

// The value rounded to the nearest millisecond and split into its fields. A value outside the
// years 1 to 9999 (or not a number) raises ConversionError.
CivilTime DecodeDateTime(DateTime value);

// The local time (the C library's time zone) of a Unix time; nothing when the C library cannot
// represent it.
std::optional<CivilTime> LocalTimeOf(std::int64_t unix_seconds);
// The Unix time of a local time, letting the C library decide whether daylight time applies;
// the milliseconds are dropped. Nothing when the C library cannot represent it.
std::optional<std::int64_t> UnixTimeOfLocal(const CivilTime& time);

// Seconds to add to local time to get UTC, for the offset in force now (-3600 in a zone one
// hour east of Greenwich; daylight time included when it is in force).
std::int64_t CurrentBiasSeconds();

// The local date and time now, to the millisecond.
DateTime CurrentLocalDateTime();

}  // namespace kovlin
