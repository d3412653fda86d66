#include "archive/utils/date_time.h"

namespace kovlin {
namespace {

constexpr int kDosFirstYear = 1980;
constexpr int kDosLastYear = 2107;  // 7 bits of years

}  // namespace

std::int64_t LocalBiasSeconds() { return CurrentBiasSeconds(); }

DateTime UnixToDateTime(std::int64_t unix_time) {
  const std::int64_t local = unix_time - LocalBiasSeconds();
  const std::int64_t of_day = local % kSecondsPerDay;  // negative before 1970
  if (of_day < 0) return 0;
  const int hour = static_cast<int>(of_day / 3600);
  const int minute = static_cast<int>(of_day % 3600 / 60);
  const int second = static_cast<int>(of_day % 60);
  return static_cast<DateTime>(local / kSecondsPerDay) + kUnixEpochDate +
         EncodeTime(hour, minute, second);
}

std::int64_t DateTimeToUnix(DateTime value) {
  // The day comes from the rounded value too, so 23:59:59.9999 is the next day at 00:00:00
  // instead of this day at 00:00:00.
  const CivilTime fields = DecodeDateTime(value);
  const auto day = static_cast<std::int64_t>(EncodeDate(fields.year, fields.month, fields.day));
  const auto epoch_day = static_cast<std::int64_t>(kUnixEpochDate);
  const std::int64_t days_part = day >= epoch_day ? (day - epoch_day) * kSecondsPerDay : 0;
  return days_part + fields.hour * 3600 + fields.minute * 60 + fields.second + LocalBiasSeconds();
}

CivilTime CivilTimeOfDos(std::uint16_t dos_date, std::uint16_t dos_time) {
  CivilTime fields;
  fields.year = (dos_date >> 9) + kDosFirstYear;
  fields.month = (dos_date >> 5) & 0x0F;
  fields.day = dos_date & 0x1F;
  fields.hour = dos_time >> 11;
  fields.minute = (dos_time >> 5) & 0x3F;
  fields.second = (dos_time & 0x1F) * 2;
  return fields;
}

DateTime DosToDateTime(std::uint16_t dos_date, std::uint16_t dos_time) {
  return EncodeDateTime(CivilTimeOfDos(dos_date, dos_time));
}

std::uint32_t DateTimeToDos(DateTime value) {
  // Checked before decoding, so that values no calendar holds (not a number, say) give 0 too.
  if (!(value >= EncodeDate(kDosFirstYear, 1, 1) && value < EncodeDate(kDosLastYear + 1, 1, 1)))
    return 0;
  const CivilTime fields = DecodeDateTime(value);
  if (fields.year > kDosLastYear) return 0;  // rounded up into 2108
  const std::uint32_t date = static_cast<std::uint32_t>(((fields.year - kDosFirstYear) << 9) |
                                                        (fields.month << 5) | fields.day);
  const std::uint32_t time =
      static_cast<std::uint32_t>((fields.hour << 11) | (fields.minute << 5) | (fields.second / 2));
  return date << 16 | time;
}

}  // namespace kovlin
