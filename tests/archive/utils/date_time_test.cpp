/*
 * Pins the conversions between Unix seconds, DOS packed date and time, and DateTime values.
 * DateTime is handled here as a floating day count in which a millisecond is 1/86400000. Tests
 * that depend on local time fix the zone with ScopedTimeZone first. DOS values hold only even
 * seconds and the years 1980 to 2107. Invalid DOS fields raise ConversionError, while DateTime
 * values DOS cannot hold pack to 0.
 */
#include "archive/utils/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/exceptions.h"
#include "tests/support/scoped_environment.h"

namespace kovlin {
namespace {

using test::ScopedTimeZone;

// POSIX TZ strings give the offset added to local time to reach UTC. So "UTC-1" is one hour ahead
// of UTC, and its bias is -3600 seconds.
constexpr char kBiasMinus60[] = "UTC-1";  // one hour east of Greenwich
constexpr char kBiasPlus180[] = "UTC+3";  // three hours west

DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
            int millisecond = 0) {
  return EncodeDateTime({year, month, day, hour, minute, second, millisecond});
}

TEST(LocalBiasSeconds, IsMinutesToAddToLocalTimeForUtc) {
  {
    ScopedTimeZone zone(kBiasMinus60);
    EXPECT_EQ(LocalBiasSeconds(), -3600);
  }
  {
    ScopedTimeZone zone(kBiasPlus180);
    EXPECT_EQ(LocalBiasSeconds(), 10800);
  }
  {
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(LocalBiasSeconds(), 0);
  }
}

// Here local time is UTC plus one hour. So -3600 is exactly local midnight of 1970-01-01, and
// -86400 - 3600 is local -86400, one whole day earlier. 2147483647 is the largest signed 32-bit
// count.
TEST(UnixToDateTime, ShiftsIntoLocalTime) {
  ScopedTimeZone zone(kBiasMinus60);
  struct Case {
    std::int64_t unix_time;
    DateTime expected;
  } cases[] = {
      {0, At(1970, 1, 1, 1)},
      {-3600, At(1970, 1, 1)},
      {1234567890, At(2009, 2, 14, 0, 31, 30)},
      {2147483647, At(2038, 1, 19, 4, 14, 7)},
      {4102444800, At(2100, 1, 1, 1)},  // past 2038: 64 bits throughout
      {-3601, 0},                       // before 1970 in local time
      {-90001, 0},
      {-86400 - 3600, At(1969, 12, 31)},  // a whole number of days before: no negative rest
  };
  for (const Case& c : cases) EXPECT_EQ(UnixToDateTime(c.unix_time), c.expected) << c.unix_time;
}

// Three hours west of Greenwich, Unix 0 is 21:00 local on 1969-12-31, so it gives 0. 10800 is the
// first local midnight of 1970.
TEST(UnixToDateTime, GivesZeroForLocalTimesBefore1970) {
  ScopedTimeZone zone(kBiasPlus180);
  EXPECT_EQ(UnixToDateTime(0), 0);
  EXPECT_EQ(UnixToDateTime(10800), At(1970, 1, 1));
}

// At(1960, 5, 5, 10) keeps only its ten hours, 36000 seconds, minus the one-hour bias. DateTime 0
// has no time of day, so it gives -3600.
TEST(DateTimeToUnix, IsTheInverseAndCountsDaysBefore1970AsZero) {
  ScopedTimeZone zone(kBiasMinus60);
  for (std::int64_t unix_time : {std::int64_t{0}, std::int64_t{1234567890},
                                 std::int64_t{2147483647}, std::int64_t{4102444800}}) {
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(unix_time)), unix_time);
  }
  struct Case {
    DateTime value;
    std::int64_t expected;
  } cases[] = {
      {At(1970, 1, 1, 1), 0},
      {At(1970, 1, 1, 1, 0, 1, 999), 1},                // milliseconds dropped
      {At(1970, 1, 2) - 0.4 / 86400000, 86400 - 3600},  // rounds into the next day whole
      {At(1960, 5, 5, 10), 36000 - 3600},               // the days before 1970 count as 0
      {0, -3600},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeToUnix(c.value), c.expected) << c.value;
  EXPECT_THROW(DateTimeToUnix(std::numeric_limits<double>::quiet_NaN()), ConversionError);
}

// 2024-06-15 13:45:30: date (44 << 9) | (6 << 5) | 15, time (13 << 11) | (45 << 5) | 15.
constexpr std::uint16_t kJuneDate = 0x58CF;
constexpr std::uint16_t kJuneTime = 0x6DAF;

// The low five bits hold the seconds halved, so 15 decodes as 30 and 0x0001 as two seconds. The
// year field counts from 1980, so 127 in 0xFF9F is 2107.
TEST(DosToDateTime, DecodesThePackedFields) {
  struct Case {
    std::uint16_t date, time;
    DateTime expected;
  } cases[] = {
      {kJuneDate, kJuneTime, At(2024, 6, 15, 13, 45, 30)},
      {0x0021, 0x0000, At(1980, 1, 1)},
      {0xFF9F, 0xBF7D, At(2107, 12, 31, 23, 59, 58)},
      {0x5A21, 0x0001, At(2025, 1, 1, 0, 0, 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(DosToDateTime(c.date, c.time), c.expected) << c.date;
}

// 0x585E unpacks to year 44, month 2, day 30. 0x001E puts 30 in the halved seconds field, which
// means 60 seconds.
TEST(DosToDateTime, RaisesForFieldsThatNameNoDateOrTime) {
  struct Case {
    std::uint16_t date, time;
  } cases[] = {
      {0x0000, 0x0000},     // month 0, day 0
      {0x0020, 0x0000},     // day 0
      {0x01A1, 0x0000},     // month 13
      {0x585E, 0x0000},     // 2024-02-30
      {kJuneDate, 0x001E},  // second 60
      {kJuneDate, 0x0780},  // minute 60
      {kJuneDate, 0xC000},  // hour 24
  };
  for (const Case& c : cases) {
    EXPECT_THROW(DosToDateTime(c.date, c.time), ConversionError) << c.date << " " << c.time;
  }
}

// The result carries the date in the high 16 bits and the time in the low 16. An odd second, or
// any milliseconds, falls to the even second below. A value 0.3 ms before 2108 rounds to the whole
// millisecond and so leaves the DOS range.
TEST(DateTimeToDos, PacksAndRoundsSecondsDownToEven) {
  struct Case {
    DateTime value;
    std::uint32_t expected;
  } cases[] = {
      {At(2024, 6, 15, 13, 45, 30), 0x58CF6DAFu},
      {At(2024, 6, 15, 13, 45, 31), 0x58CF6DAFu},
      {At(2024, 6, 15, 13, 45, 31, 999), 0x58CF6DAFu},
      {At(1980, 1, 1), 0x00210000u},
      {At(2107, 12, 31, 23, 59, 59), 0xFF9FBF7Du},
      {At(1979, 12, 31, 23, 59, 59), 0},  // DOS cannot hold these
      {At(2108, 1, 1), 0},
      {At(2107, 12, 31) + 86399999.7 / 86400000, 0},  // rounds into 2108
      {-1.5, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e300, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeToDos(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace kovlin
