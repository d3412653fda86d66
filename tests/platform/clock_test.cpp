/*
 * Checks the date-time layer: dates counted in days from 1899-12-30 with the time of day as the
 * fraction, their decoding into fields, and conversions between Unix time and local wall time.
 * Time zones are set through ScopedTimeZone, and each setting holds only for its block. Encode and
 * decode tests check fixed values and round trips. The local-time tests compare UnixTimeOfLocal
 * and LocalTimeOf with the C library's localtime_r and mktime, including every clock change in
 * several zones, which are found by scanning and bisection.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/exceptions.h"
#include "tests/support/scoped_environment.h"

namespace kovlin {
namespace {

using test::ScopedTimeZone;

// POSIX zone strings name the offset west of Greenwich: "UTC-1" is one hour east.
constexpr char kOneHourEast[] = "UTC-1";
// A POSIX rule string: one hour east in winter, with summer time from the last Sunday of March to
// the last Sunday of October at 03:00. As a rule string it needs no zone file.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// 1899-12-30 is day 0, so 1900-01-01 is day 2, and 1900-03-01 is 2 + 31 + 28 = 61 because 1900 has
// no 29 February.
TEST(EncodeDate, CountsDaysFromTheEndOf1899) {
  struct Case {
    int year, month, day;
    double expected;
  } cases[] = {
      {1899, 12, 30, 0},       {1899, 12, 29, -1},    {1900, 1, 1, 2},     {1900, 3, 1, 61},
      {1970, 1, 1, 25569},     {2000, 2, 29, 36585},  {2000, 3, 1, 36586}, {1, 1, 1, -693593},
      {9999, 12, 31, 2958465}, {2024, 12, 31, 45657},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(EncodeDate, RefusesDaysTheCalendarDoesNotHave) {
  // 1900 is a century year not divisible by 400, so it has no 29 February. Years must lie in 1 to
  // 9999, and months and days in their calendar range.
  const int invalid[][3] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
                            {2024, 0, 1},  {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const auto& date : invalid) {
    EXPECT_THROW(EncodeDate(date[0], date[1], date[2]), ConversionError)
        << date[0] << "-" << date[1] << "-" << date[2];
  }
  // 2024 is a leap year, so its 29 February is accepted.
  EXPECT_EQ(EncodeDate(2024, 2, 29), 45351);
}

TEST(EncodeTime, IsTheFractionOfADay) {
  EXPECT_EQ(EncodeTime(0, 0, 0), 0);
  EXPECT_EQ(EncodeTime(12, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0), 0.25);
  // 23:59:59.999 is 86,399,999 of the 86,400,000 milliseconds in a day; DOUBLE_EQ allows for the
  // last bits of rounding.
  EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
  // Each field must lie in its own range; nothing carries over into the next field.
  const int invalid[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000},
                            {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
  for (const auto& time : invalid) {
    EXPECT_THROW(EncodeTime(time[0], time[1], time[2], time[3]), ConversionError);
  }
}

void ExpectFields(const CivilTime& got, const CivilTime& expected) {
  EXPECT_EQ(got.year, expected.year);
  EXPECT_EQ(got.month, expected.month);
  EXPECT_EQ(got.day, expected.day);
  EXPECT_EQ(got.hour, expected.hour);
  EXPECT_EQ(got.minute, expected.minute);
  EXPECT_EQ(got.second, expected.second);
  EXPECT_EQ(got.millisecond, expected.millisecond);
}

TEST(DecodeDateTime, SplitsValuesIntoFields) {
  struct Case {
    double value;
    CivilTime expected;
  } cases[] = {
      {0, {1899, 12, 30, 0, 0, 0, 0}},
      {25569.5, {1970, 1, 1, 12, 0, 0, 0}},
      // Before 1899-12-30 the integer part is the day and the fraction still the time of day.
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
      {-0.5, {1899, 12, 30, 12, 0, 0, 0}},
      {-693593, {1, 1, 1, 0, 0, 0, 0}},
      {2958465.5, {9999, 12, 31, 12, 0, 0, 0}},
      {36585 + EncodeTime(13, 14, 15, 160), {2000, 2, 29, 13, 14, 15, 160}},
      // Half a millisecond before midnight rounds into the next day, never to 24:00.
      {45657 + 86399999.6 / 86400000.0, {2025, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExpectFields(DecodeDateTime(c.value), c.expected);
  }
}

TEST(DecodeDateTime, RefusesValuesNoCalendarHolds) {
  // 2958466 is the day after 9999-12-31 and -693594 the day before 0001-01-01; NaN and infinity
  // name no day at all.
  for (double value : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 2958466.0, -693594.0, 1e300}) {
    EXPECT_THROW(DecodeDateTime(value), ConversionError) << value;
  }
}

TEST(EncodeDateTime, RoundTripsThroughDecode) {
  const CivilTime samples[] = {{1899, 12, 29, 6, 0, 0, 0},     {1899, 12, 30, 23, 59, 59, 999},
                               {1980, 1, 1, 0, 0, 0, 0},       {2038, 1, 19, 3, 14, 8, 0},
                               {1600, 2, 29, 17, 30, 45, 500}, {9999, 12, 31, 23, 59, 59, 0}};
  for (const CivilTime& sample : samples) {
    SCOPED_TRACE(sample.year);
    ExpectFields(DecodeDateTime(EncodeDateTime(sample)), sample);
  }
  // Before day 0 the time fraction is subtracted, so 06:00 on day -1 is -1 - 0.25 = -1.25.
  EXPECT_EQ(EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25);
  // Where EncodeDateTime would throw, the Try form returns no value instead, both for a date that
  // does not exist and for hour 24.
  EXPECT_FALSE(TryEncodeDateTime({2023, 2, 29, 0, 0, 0, 0}).has_value());
  EXPECT_FALSE(TryEncodeDateTime({2023, 2, 28, 24, 0, 0, 0}).has_value());
  EXPECT_EQ(TryEncodeDateTime({1970, 1, 1, 12, 0, 0, 0}), 25569.5);
}

TEST(LocalTime, FollowsTheTimeZone) {
  {
    ScopedTimeZone zone(kOneHourEast);
    const auto local = LocalTimeOf(0);
    ASSERT_TRUE(local.has_value());
    ExpectFields(*local, {1970, 1, 1, 1, 0, 0, 0});
    EXPECT_EQ(UnixTimeOfLocal({1970, 1, 1, 1, 0, 0, 0}), 0);
    // The bias is UTC minus local time in seconds, so a zone one hour east gives -3,600, and
    // UTC+5, five hours west, gives 18,000.
    EXPECT_EQ(CurrentBiasSeconds(), -3600);
  }
  {
    ScopedTimeZone zone("UTC+5");
    EXPECT_EQ(CurrentBiasSeconds(), 5 * 3600);
    ExpectFields(*LocalTimeOf(0), {1969, 12, 31, 19, 0, 0, 0});
  }
}

TEST(LocalTime, AppliesDaylightTimeOfTheDate) {
  ScopedTimeZone zone(kCentralEurope);
  // 2021-07-01 10:00 UTC is 12:00 summer time; 2021-01-01 10:00 UTC is 11:00 winter time.
  ExpectFields(*LocalTimeOf(1625133600), {2021, 7, 1, 12, 0, 0, 0});
  ExpectFields(*LocalTimeOf(1609495200), {2021, 1, 1, 11, 0, 0, 0});
  // Both directions must use the offset in force on each date: two hours in July, one in January.
  EXPECT_EQ(UnixTimeOfLocal({2021, 7, 1, 12, 0, 0, 0}), 1625133600);
  EXPECT_EQ(UnixTimeOfLocal({2021, 1, 1, 11, 0, 0, 0}), 1609495200);
}

// The offset east of UTC in force at a Unix time, from the C library.
long OffsetAt(time_t seconds) {
  // tm_gmtoff counts seconds east of UTC, the opposite sign of CurrentBiasSeconds.
  tm fields{};
  EXPECT_NE(::localtime_r(&seconds, &fields), nullptr);
  return fields.tm_gmtoff;
}

CivilTime WallTimeOf(std::int64_t wall_seconds) {
  // wall_seconds counts wall-clock seconds as if they were UTC, so gmtime_r splits them into
  // fields without applying any zone.
  const time_t seconds = static_cast<time_t>(wall_seconds);
  tm fields{};
  ::gmtime_r(&seconds, &fields);
  return {fields.tm_year + 1900,
          fields.tm_mon + 1,
          fields.tm_mday,
          fields.tm_hour,
          fields.tm_min,
          fields.tm_sec,
          0};
}

std::int64_t MktimeOf(const CivilTime& time) {
  tm fields{};
  fields.tm_year = time.year - 1900;
  fields.tm_mon = time.month - 1;
  fields.tm_mday = time.day;
  fields.tm_hour = time.hour;
  fields.tm_min = time.minute;
  fields.tm_sec = time.second;
  // -1 lets mktime decide whether summer time applies. For skipped or repeated times that choice
  // is the C library's, which is why the loop below does not compare with mktime there.
  fields.tm_isdst = -1;
  // mktime normalizes fields that are out of range, which the carry-over test relies on;
  // milliseconds are not passed to it.
  return ::mktime(&fields);
}

// Every change of the clock in a zone from 1970 to 2037 (DST both ways, a zone that changed its
// standard offset, one whose summer time is half an hour): the wall times from three hours
// before each change to three after, in steps of 10 minutes, and every wall time that names one
// instant converts as mktime converts it. A wall time the change skipped or repeated takes the
// offset in force before the change: the earlier of two instants, or the skipped time moved on
// by the gap.
TEST(LocalTime, UnixTimeOfLocalAgreesWithMktimeAcrossClockChanges) {
  // A leading colon names a zone file, which is looked for under /usr/share/zoneinfo below;
  // kCentralEurope is a rule string and needs no file.
  const char* const zones[] = {":America/New_York", ":Europe/Istanbul", ":Australia/Lord_Howe",
                               ":Pacific/Apia", kCentralEurope};
  for (const char* zone_name : zones) {
    SCOPED_TRACE(zone_name);
    if (zone_name[0] == ':' &&
        !std::filesystem::exists(std::string("/usr/share/zoneinfo/") + (zone_name + 1))) {
      // A missing file counts as a failure for that zone only, and continue moves on to the next
      // zone.
      ADD_FAILURE() << "no time-zone data (the tzdata package) for " << zone_name;
      continue;
    }
    ScopedTimeZone zone(zone_name);
    int changes = 0;
    // The scan goes in three-hour steps; any step whose two ends have different offsets holds a
    // change.
    for (time_t step = 0; step < 2145916800; step += 3 * 3600) {
      const long before = OffsetAt(step);
      const long after = OffsetAt(step + 3 * 3600);
      if (before == after) continue;
      // Bisection keeps low at the old offset and high at another one. It ends with high as the
      // first second of the new offset, after about 14 halvings of 10,800 seconds.
      time_t low = step, high = step + 3 * 3600;  // the change lies in (low, high]
      while (high - low > 1) {
        const time_t middle = low + (high - low) / 2;
        (OffsetAt(middle) == before ? low : high) = middle;
      }
      ++changes;
      // Wall times from high + min(before, after) up to high + max(before, after) were skipped or
      // repeated. For New York in spring, before -18,000 and after -14,400 make that range 02:00
      // to 03:00, and 02:30 is expected at wall - before, which shows as 03:30 summer time. In
      // autumn, the repeated hour from 01:00 to 02:00 takes the earlier, summer-time instant.
      const std::int64_t edge_first = high + std::min(before, after);
      const std::int64_t edge_end = high + std::max(before, after);
      // Thirty-six wall times, ten minutes apart, from three hours before the change to three
      // hours after, counted in the old offset.
      for (std::int64_t wall = high + before - 3 * 3600; wall < high + before + 3 * 3600;
           wall += 600) {
        const CivilTime local = WallTimeOf(wall);
        SCOPED_TRACE(testing::Message() << local.year << "-" << local.month << "-" << local.day
                                        << " " << local.hour << ":" << local.minute);
        const std::optional<std::int64_t> ours = UnixTimeOfLocal(local);
        // Every wall time, skipped ones included, must give a value.
        ASSERT_TRUE(ours.has_value());
        if (wall >= edge_first && wall < edge_end) {
          EXPECT_EQ(*ours, wall - before);
        } else {
          // Outside that range the wall time names one instant and must match mktime.
          EXPECT_EQ(*ours, MktimeOf(local));
        }
      }
    }
    // The rule string changes the clock twice a year over the whole scan, so it must show more
    // than 100 changes; each named zone must show more than 3.
    EXPECT_GT(changes, zone_name == kCentralEurope ? 100 : 3);
  }
}

TEST(LocalTime, UnixTimeOfLocalCarriesFieldsOverAsMktime) {
  ScopedTimeZone zone(kCentralEurope);
  // Out-of-range fields carry over as mktime carries them: 31 February 2021 becomes 3 March, and
  // month 13 of 2021 becomes January 2022. 2107 lies beyond the range of a 32-bit time_t.
  const CivilTime cases[] = {{2021, 2, 31, 12, 0, 0, 0},
                             {2021, 13, 1, 0, 0, 0, 0},
                             {2021, 0, 15, 25, 61, 70, 0},
                             {1980, 1, 1, 0, 0, 0, 0},
                             {2107, 12, 31, 23, 59, 58, 0}};
  for (const CivilTime& local : cases) {
    SCOPED_TRACE(testing::Message() << local.year << "-" << local.month << "-" << local.day);
    EXPECT_EQ(UnixTimeOfLocal(local), MktimeOf(local));
  }
}

TEST(LocalTime, TheSecondBeforeTheEpochIsNotAFailure) {
  ScopedTimeZone zone("UTC0");
  EXPECT_EQ(UnixTimeOfLocal({1969, 12, 31, 23, 59, 59, 0}), -1);
  // Milliseconds are truncated, not rounded: 23:59:58.750 gives -2, not -1.
  EXPECT_EQ(UnixTimeOfLocal({1969, 12, 31, 23, 59, 58, 750}), -2);  // milliseconds dropped
}

TEST(CurrentLocalDateTime, LiesBetweenTheSecondsAroundTheCall) {
  ScopedTimeZone zone(kCentralEurope);
  // time() truncates to whole seconds, so the call's instant lies in [before, after + 1), and its
  // local encoding must lie in the encodings of those bounds.
  const std::int64_t before = ::time(nullptr);
  const DateTime now = CurrentLocalDateTime();
  const std::int64_t after = ::time(nullptr);
  EXPECT_GE(now, EncodeDateTime(*LocalTimeOf(before)));
  EXPECT_LT(now, EncodeDateTime(*LocalTimeOf(after + 1)));
}

}  // namespace
}  // namespace kovlin
