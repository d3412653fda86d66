#include "containers/tar_special_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/user_names.h"

namespace kovlin {
namespace {

// The prefix of every half-made name extraction leaves beside its target.
constexpr const char* kTemporaryPrefix = ".kovlin-";
constexpr int kCreateAttempts = 10;

[[noreturn]] void FailCreate(const std::string& path, const std::string& reason) {
  throw FileCreateError("Cannot create file \"" + path + "\". " + reason);
}

std::string FolderOf(const std::string& path) {
  const std::string folder = FolderPartOf(path);
  return folder.empty() ? std::string(".") : folder;
}

// Renames the temporary onto path; on failure removes it and raises.
void MoveOnto(const std::string& temporary, const std::string& path) {
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    FailCreate(path, std::strerror(error_number));
  }
  // Two names of one file: rename does nothing and leaves the temporary there.
  struct stat info {};
  if (::lstat(temporary.c_str(), &info) == 0) ::unlink(temporary.c_str());
}

// The owner as recorded, by name where this system knows it, else by number (as tar does).
void TakeOwner(const std::string& path, const UnixOwner& owner) {
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  if (const std::optional<unsigned> by_name = UserIdOfName(owner.user)) {
    uid = *by_name;
  } else if (owner.uid >= 0) {
    uid = static_cast<uid_t>(owner.uid);
  }
  if (const std::optional<unsigned> by_name = GroupIdOfName(owner.group)) {
    gid = *by_name;
  } else if (owner.gid >= 0) {
    gid = static_cast<gid_t>(owner.gid);
  }
  static_cast<void>(::lchown(path.c_str(), uid, gid));
}

}  // namespace

void PlaceSpecialFile(const std::string& path, const TAbArchiveItem& item, dev_t device) {
  const std::uint32_t mode = item.UnixMode();
  const bool fifo = (mode & kModeTypeMask) == kModeFifo;
  if (!fifo && ::geteuid() != 0) {
    FailCreate(path, "Only root can create a device");
  }
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    FailCreate(path, std::strerror(EISDIR));
  }
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = UniqueTempName(FolderOf(path), kTemporaryPrefix);
    const int made = fifo ? ::mkfifo(temporary.c_str(), 0600)
                          : ::mknod(temporary.c_str(), (mode & kModeTypeMask) | 0600, device);
    if (made == 0) break;
    if (errno != EEXIST || attempt + 1 == kCreateAttempts) FailCreate(path, std::strerror(errno));
  }
  // The owner first: a change of owner clears permission bits that the mode then sets.
  if (::geteuid() == 0) TakeOwner(temporary, item.Owner());
  static_cast<void>(::chmod(temporary.c_str(), static_cast<mode_t>(mode & 0777)));
  if (const std::optional<UnixTimestamp> modified = item.ModifiedUnixTime()) {
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(modified->seconds), static_cast<long>(modified->nanoseconds)}};
    static_cast<void>(::utimensat(AT_FDCWD, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW));
  }
  MoveOnto(temporary, path);
}

bool PlaceHardLink(const std::string& existing, const std::string& path) {
  struct stat standing {};
  if (::lstat(path.c_str(), &standing) == 0 && S_ISDIR(standing.st_mode)) {
    FailCreate(path, std::strerror(EISDIR));
  }
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = UniqueTempName(FolderOf(path), kTemporaryPrefix);
    // No flag: a link at the existing name would be linked itself, never followed.
    if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, temporary.c_str(), 0) == 0) break;
    if (errno != EEXIST || attempt + 1 == kCreateAttempts) return false;
  }
  MoveOnto(temporary, path);
  return true;
}

}  // namespace kovlin
