#include "archive/unix_metadata.h"

#include "archive/utils/date_time.h"

namespace kovlin {
namespace {

// FILETIME counts from 1 January 1601: 369 years (89 of them leap years) before 1970.
constexpr std::int64_t kFileTimeUnitsPerSecond = 10'000'000;
constexpr std::int64_t kFileTimeSecondsBefore1970 = 11'644'473'600;

}  // namespace

std::optional<UnixTimestamp> UnixTimeOfDos(std::uint16_t dos_date, std::uint16_t dos_time) {
  const CivilTime local = CivilTimeOfDos(dos_date, dos_time);
  if (!TryEncodeDateTime(local)) return std::nullopt;
  const std::optional<std::int64_t> seconds = UnixTimeOfLocal(local);
  if (!seconds) return std::nullopt;
  return UnixTimestamp{*seconds, 0};
}

UnixTimestamp UnixTimeOfFileTime(std::uint64_t file_time) {
  const auto whole = static_cast<std::int64_t>(file_time / kFileTimeUnitsPerSecond);
  const auto units = static_cast<std::uint32_t>(file_time % kFileTimeUnitsPerSecond);
  return UnixTimestamp{whole - kFileTimeSecondsBefore1970, units * 100};
}

}  // namespace kovlin
