// Conversions between the three ways archives record time: DOS date-time (local, 2-second
// steps), Unix time (UTC seconds) and the engine's DateTime value (local).
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace kovlin {

// DOS date: (year - 1980) << 9 | month << 5 | day; DOS time: hour << 11 | minute << 5 |
// second / 2. The 32-bit DOS value holds the date in its high half.

// Seconds to add to local time to get UTC, for the offset in force now.
std::int64_t LocalBiasSeconds();

// Local DateTime of a Unix time, shifted by the bias in force now (not by the one in force at
// that time). A time that falls before 1970 in local time gives 0.
DateTime UnixToDateTime(std::int64_t unix_time);

// The inverse: whole seconds (milliseconds dropped), days before 1970 counted as 0, plus
// the bias in force now. Raises ConversionError for a value outside the years 1 to 9999.
std::int64_t DateTimeToUnix(DateTime value);

// Raises ConversionError when the fields name no valid date or time (month 0, second 60...).
DateTime DosToDateTime(std::uint16_t dos_date, std::uint16_t dos_time);

// Seconds rounded down to even; 0 for dates before 1980 or after 2107, which DOS cannot hold.
std::uint32_t DateTimeToDos(DateTime value);

// The fields of a DOS date and time, unchecked.
CivilTime CivilTimeOfDos(std::uint16_t dos_date, std::uint16_t dos_time);

}  // namespace kovlin
