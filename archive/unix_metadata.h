// What a Linux user expects back from an archive besides the content: the file's type and
// permission bits, a symbolic link's target, the exact modification time and the owner. Every
// format fills these from its own headers (see the Unix metadata getters of TAbArchiveItem);
// the Windows attributes of the item stay beside them, and extraction uses these where the
// archive holds them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "archive/utils/attributes.h"

namespace kovlin {

// A moment as Unix time: seconds since 1970 in UTC (negative before) and the nanoseconds of
// that second (0 to 999,999,999).
struct UnixTimestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  friend bool operator==(const UnixTimestamp&, const UnixTimestamp&) = default;
};

// The owner as the archive records it: numbers (-1 when not recorded) and names (empty when
// not recorded).
struct UnixOwner {
  std::int64_t uid = -1;
  std::int64_t gid = -1;
  std::string user;
  std::string group;
};

// The numbers to give a restored file: by name where this system knows the name, else by the
// recorded number, as tar does; -1 (leave as is) where neither is known.
struct OwnerIds {
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};
OwnerIds OwnerIdsOf(const UnixOwner& owner);

// The permission bits extraction restores: read, write and execute for owner, group and others.
// Set-user-ID, set-group-ID and sticky are never restored from an archive: a file that grants
// another user's rights is not something an archive should be able to plant.
inline constexpr std::uint32_t kRestoredPermissionBits = 0777;
inline constexpr std::uint32_t kPermissionBits = 07777;

// The longest link target extraction creates (PATH_MAX less its terminating zero): anything
// longer names no path the system could follow.
inline constexpr std::int64_t kMaxLinkTargetLength = 4095;

inline bool IsSymbolicLinkMode(std::uint32_t mode) {
  return (mode & kModeTypeMask) == kModeSymlink;
}
inline bool IsFolderMode(std::uint32_t mode) { return (mode & kModeTypeMask) == kModeFolder; }

// The time a DOS date and time (local time) name; nothing when the fields name no valid
// date and time.
std::optional<UnixTimestamp> UnixTimeOfDos(std::uint16_t dos_date, std::uint16_t dos_time);

// A Windows FILETIME (100-nanosecond steps since 1601, UTC) as Unix time.
UnixTimestamp UnixTimeOfFileTime(std::uint64_t file_time);

}  // namespace kovlin
