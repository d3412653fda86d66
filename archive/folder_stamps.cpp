#include "archive/folder_stamps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "archive/archive_item.h"

namespace kovlin {
namespace {

// Through a descriptor of the folder itself, opened without following a link: whatever was
// renamed into the folder's place since it was made, no stamp lands anywhere else.
void StampNow(const std::string& folder, const FolderStamp& stamp) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if ((stamp.mode & kRestoredPermissionBits) != 0) {
    static_cast<void>(::fchmod(fd, stamp.mode & kRestoredPermissionBits));
  }
  if (stamp.modified) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(stamp.modified->seconds),
                                static_cast<long>(stamp.modified->nanoseconds)}};
    static_cast<void>(::futimens(fd, times));
  }
  ::close(fd);
}

}  // namespace

FolderStamp FolderStampOf(const TAbArchiveItem& item) {
  return FolderStamp{item.ModifiedUnixTime(), item.UnixMode()};
}

void ExtractedFolderStamps::Stamp(const std::string& folder, const FolderStamp& stamp) {
  if (holds_ == 0) {
    StampNow(folder, stamp);
  } else {
    pending_.push_back({folder, stamp});
  }
}

void ExtractedFolderStamps::Release() {
  if (holds_ == 0 || --holds_ > 0) return;
  std::vector<Pending> pending = std::exchange(pending_, {});
  for (const Pending& stamp : pending) StampNow(stamp.folder, stamp.stamp);
}

}  // namespace kovlin
