/*
 * Turns archive times into Unix timestamps and recorded owners into the ids a restored file gets,
 * using the date helpers and this system's user and group names.
 */
#include "archive/unix_metadata.h"

#include "archive/utils/date_time.h"
#include "platform/user_names.h"

namespace kovlin {
namespace {

// FILETIME counts from 1 January 1601: 369 years (89 of them leap years) before 1970.
constexpr std::int64_t kFileTimeUnitsPerSecond = 10'000'000;
constexpr std::int64_t kFileTimeSecondsBefore1970 = 11'644'473'600;

}  // namespace

std::optional<UnixTimestamp> UnixTimeOfDos(std::uint16_t dos_date, std::uint16_t dos_time) {
  const CivilTime local = CivilTimeOfDos(dos_date, dos_time);
  // Fields such as month 0 are rejected here, before any local-to-UTC conversion is tried.
  if (!TryEncodeDateTime(local)) return std::nullopt;
  const std::optional<std::int64_t> seconds = UnixTimeOfLocal(local);
  if (!seconds) return std::nullopt;
  return UnixTimestamp{*seconds, 0};
}

UnixTimestamp UnixTimeOfFileTime(std::uint64_t file_time) {
  const auto whole = static_cast<std::int64_t>(file_time / kFileTimeUnitsPerSecond);
  const auto units = static_cast<std::uint32_t>(file_time % kFileTimeUnitsPerSecond);
  // Example: 116444736000000005 gives whole 11644473600 and 5 units, so 0 seconds and 500
  // nanoseconds. Before 1970 the seconds turn negative while the nanoseconds stay between 0 and
  // 999,999,900.
  return UnixTimestamp{whole - kFileTimeSecondsBefore1970, units * 100};
}

OwnerIds OwnerIdsOf(const UnixOwner& owner) {
  OwnerIds ids;
  if (const std::optional<unsigned> by_name = UserIdOfName(owner.user)) {
    ids.uid = *by_name;
  } else if (owner.uid >= 0) {
    ids.uid = static_cast<uid_t>(owner.uid);
  }
  if (const std::optional<unsigned> by_name = GroupIdOfName(owner.group)) {
    ids.gid = *by_name;
  } else if (owner.gid >= 0) {
    ids.gid = static_cast<gid_t>(owner.gid);
  }
  return ids;
}

}  // namespace kovlin
