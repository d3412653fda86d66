// The update lock: two processes that update one archive at the same time would each write the
// archive as they read it, and the second rename would silently drop the first one's changes.
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "archive/archive.h"
#include "archive/errors.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"

namespace kovlin {
namespace {

// Whether the path still names the open file: a save of another process replaces the file by a
// rename, and the lock taken on the file it replaced guards nothing.
bool PathNamesOpenFile(const std::string& path, int fd) {
  struct stat by_path {};
  struct stat by_handle {};
  return ::stat(path.c_str(), &by_path) == 0 && ::fstat(fd, &by_handle) == 0 &&
         by_path.st_dev == by_handle.st_dev && by_path.st_ino == by_handle.st_ino;
}

}  // namespace

void TAbArchive::LockForUpdate(bool wait) {
  auto* file = dynamic_cast<FileStream*>(stream_);
  if (file == nullptr || !OwnsStream()) return;
  for (;;) {
    const int fd = static_cast<FileStream*>(stream_)->Handle();
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (PathNamesOpenFile(archive_path_, fd)) return;
      // The other writer's save is in place: this update starts from the archive it left.
      SetOwnedStream(std::make_unique<FileStream>(archive_path_, mode_));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) throw IoError(errno, "Cannot lock \"" + archive_path_ + "\"");
    if (!wait) throw EAbArchiveLocked(archive_path_);
    bool abort = false;
    ReportArchiveProgress(0, abort);
    if (abort) throw EAbUserAbort();
    // The other writer's save takes as long as it takes; a look every 20 ms costs nothing.
    const timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace kovlin
