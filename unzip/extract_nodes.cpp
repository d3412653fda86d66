#include "unzip/extract_nodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

// The prefix of ExtractTargetFile's siblings: one hidden kind of name for whatever extraction
// leaves half made.
constexpr const char* kTemporaryPrefix = ".kovlin-";
constexpr int kCreateAttempts = 10;

[[noreturn]] void FailCreate(const std::string& path, const std::string& reason) {
  throw FileCreateError("Cannot create file \"" + path + "\". " + reason);
}

void RefuseFolderAt(const std::string& path) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
    FailCreate(path, std::strerror(EISDIR));
}

// Makes a node under a free hidden name beside path with make(name), which answers the system
// call's result; answers the name. When make fails for another reason than a taken name, the
// errno it left stays for the caller, and the name is empty.
template <typename Make>
std::string MakeBeside(const std::string& path, Make make) {
  const std::string folder = FolderPartOf(path);
  for (int attempt = 0;; ++attempt) {
    std::string temporary =
        UniqueTempName(folder.empty() ? std::string(".") : folder, kTemporaryPrefix);
    if (make(temporary.c_str()) == 0) return temporary;
    if (errno != EEXIST || attempt + 1 == kCreateAttempts) return std::string();
  }
}

void StampTime(const std::string& name, const std::optional<UnixTimestamp>& modified) {
  if (!modified) return;
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(modified->seconds), static_cast<long>(modified->nanoseconds)}};
  static_cast<void>(::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW));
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

}  // namespace

void PlaceSymbolicLink(const std::string& path, const std::string& target,
                       const std::optional<UnixTimestamp>& modified) {
  if (target.empty()) FailCreate(path, "The symbolic link has no target");
  if (target.find('\0') != std::string::npos ||
      static_cast<std::int64_t>(target.size()) > kMaxLinkTargetLength)
    FailCreate(path, "The symbolic link's target is no path");
  RefuseFolderAt(path);
  const std::string temporary =
      MakeBeside(path, [&](const char* name) { return ::symlink(target.c_str(), name); });
  if (temporary.empty()) FailCreate(path, std::strerror(errno));
  StampTime(temporary, modified);
  MoveOnto(temporary, path);
}

void PlaceFifoOrDevice(const std::string& path, const TAbArchiveItem& item, dev_t device) {
  const std::uint32_t mode = item.UnixMode();
  const bool fifo = (mode & kModeTypeMask) == kModeFifo;
  if (!fifo && ::geteuid() != 0) FailCreate(path, "Only root can create a device");
  RefuseFolderAt(path);
  const std::string temporary = MakeBeside(path, [&](const char* name) {
    return fifo ? ::mkfifo(name, 0600) : ::mknod(name, (mode & kModeTypeMask) | 0600, device);
  });
  if (temporary.empty()) FailCreate(path, std::strerror(errno));
  // The owner first: a change of owner clears permission bits that the mode then sets.
  if (::geteuid() == 0) {
    const OwnerIds owner = OwnerIdsOf(item.Owner());
    static_cast<void>(::lchown(temporary.c_str(), owner.uid, owner.gid));
  }
  static_cast<void>(::chmod(temporary.c_str(), static_cast<mode_t>(mode & 0777)));
  StampTime(temporary, item.ModifiedUnixTime());
  MoveOnto(temporary, path);
}

bool PlaceHardLink(const std::string& existing, const std::string& path) {
  RefuseFolderAt(path);
  // No flag: a link at the existing name would be linked itself, never followed.
  const std::string temporary = MakeBeside(path, [&](const char* name) {
    return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name, 0);
  });
  if (temporary.empty()) return false;
  MoveOnto(temporary, path);
  return true;
}

}  // namespace kovlin
