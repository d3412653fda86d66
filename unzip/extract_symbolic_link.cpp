/*
 * Creates a symbolic link at path by making it under a fresh hidden name in the same folder and
 * renaming that onto path, so whatever stood there is replaced in one step. The target text is
 * checked first, a real folder at path is refused, and the optional modification time goes on the
 * link before the rename.
 */
#include "unzip/extract_symbolic_link.h"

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
// Only EEXIST is retried, when the generated name already exists; the tenth failure in a row fails
// the link.
constexpr int kCreateAttempts = 10;

[[noreturn]] void FailCreate(const std::string& path, const std::string& reason) {
  throw FileCreateError("Cannot create file \"" + path + "\". " + reason);
}

}  // namespace

void PlaceSymbolicLink(const std::string& path, const std::string& target,
                       const std::optional<UnixTimestamp>& modified) {
  if (target.empty()) FailCreate(path, "The symbolic link has no target");
  if (target.find('\0') != std::string::npos ||
      static_cast<std::int64_t>(target.size()) > kMaxLinkTargetLength)
    FailCreate(path, "The symbolic link's target is no path");
  struct stat existing {};
  // lstat does not follow a link, so only a real folder is refused here.
  if (::lstat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
    FailCreate(path, std::strerror(EISDIR));

  const std::string folder = FolderPartOf(path);
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    // An empty folder part means the current folder; the temporary name sits beside path so the
    // rename stays on one file system.
    temporary = UniqueTempName(folder.empty() ? std::string(".") : folder, kTemporaryPrefix);
    if (::symlink(target.c_str(), temporary.c_str()) == 0) break;
    if (errno != EEXIST || attempt + 1 == kCreateAttempts) FailCreate(path, std::strerror(errno));
  }
  if (modified) {
    // UTIME_OMIT leaves the access time alone; AT_SYMLINK_NOFOLLOW sets the time on the link, not
    // on what it points to.
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(modified->seconds), static_cast<long>(modified->nanoseconds)}};
    static_cast<void>(::utimensat(AT_FDCWD, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved before unlink, which may change errno.
    const int error_number = errno;
    ::unlink(temporary.c_str());
    FailCreate(path, std::strerror(error_number));
  }
}

}  // namespace kovlin
