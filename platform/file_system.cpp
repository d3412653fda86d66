#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

constexpr std::uint32_t kAttrsThatMustBeAskedFor =
    kAttrHidden | kAttrSystem | kAttrVolumeLabel | kAttrFolder;

// The last name of a path, ignoring trailing separators ("/a/b/" gives "b", "/" gives "").
std::string LastNameOf(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return NamePartOf(path);
}

FileStatus StatusFromStat(const struct stat& info, const std::string& name) {
  FileStatus status;
  status.attributes = AttributesOf(info.st_mode, name);
  status.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
  status.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  status.modified_nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  status.mode = static_cast<std::uint32_t>(info.st_mode);
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.inode = static_cast<std::uint64_t>(info.st_ino);
  return status;
}

// The status an entry is listed with: a link counts as what it points to; links to folders and
// broken links are not listed. `stat_at` is fstatat bound to a folder, or stat of a path.
// With kAsLinks a link is listed as itself, its target read through `read_link_at` (readlinkat
// bound the same way).
template <typename StatAt, typename ReadLinkAt>
std::optional<FolderEntry> ListedEntry(const std::string& name, std::uint32_t attribute_mask,
                                       LinkListing links, StatAt stat_at, ReadLinkAt read_link_at) {
  struct stat info {};
  if (stat_at(AT_SYMLINK_NOFOLLOW, info) != 0) return std::nullopt;
  std::string link_target;
  if (S_ISLNK(info.st_mode)) {
    if (links == LinkListing::kAsLinks) {
      std::string buffer(static_cast<std::size_t>(PATH_MAX), '\0');
      const ssize_t length = read_link_at(buffer.data(), buffer.size());
      if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
      link_target.assign(buffer.data(), static_cast<std::size_t>(length));
    } else if (stat_at(0, info) != 0 || S_ISDIR(info.st_mode)) {
      return std::nullopt;
    }
  }
  FolderEntry entry{name, StatusFromStat(info, name), std::move(link_target)};
  if (!AttributesAdmitted(entry.status.attributes, attribute_mask)) return std::nullopt;
  return entry;
}

// Letters and digits drawn from getrandom(2), without bias: bytes of 248 and above (4 * 62)
// are thrown away. The bytes are fetched 256 at a time, kept per thread: an extraction names a
// temporary file for every item, and one system call per name was a measurable part of it. A
// forked child may repeat its parent's names; O_EXCL makes that a retry, never a clash.
std::string RandomNamePart(std::size_t length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;
  static_assert(4 * kAlphabetSize <= 256, "the accepted bytes must fit in a byte");
  thread_local unsigned char pool[256];
  thread_local std::size_t pool_filled = 0;
  thread_local std::size_t pool_next = 0;  // each byte is used once
  std::string result;
  while (result.size() < length) {
    if (pool_next == pool_filled) {
      const ssize_t got = ::getrandom(pool, sizeof pool, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw IoError(errno, "Cannot read the system's entropy source");
      }
      pool_filled = static_cast<std::size_t>(got);
      pool_next = 0;
      continue;
    }
    const unsigned char byte = pool[pool_next++];
    if (byte < 4 * kAlphabetSize) result += kAlphabet[byte % kAlphabetSize];
  }
  return result;
}

// 12 characters of 62 kinds: about 71 bits nobody can predict.
constexpr std::size_t kTempNameRandomLength = 12;
constexpr int kTempNameAttempts = 100;

std::string TempNameCandidate(const std::string& folder, const std::string& prefix) {
  return WithTrailingSlash(folder.empty() ? TempFolder() : folder) + prefix +
         RandomNamePart(kTempNameRandomLength) + ".tmp";
}

}  // namespace

std::uint32_t AttributesOf(mode_t mode, const std::string& name) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(mode))
    attributes |= kAttrFolder;
  else if (S_ISREG(mode) || S_ISLNK(mode))
    attributes |= kAttrArchive;
  else
    attributes |= kAttrSystem;  // devices, pipes, sockets
  if ((mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= kAttrHidden;
  return attributes;
}

bool AttributesAdmitted(std::uint32_t entry_attributes, std::uint32_t mask) {
  return (entry_attributes & ~mask & kAttrsThatMustBeAskedFor) == 0;
}

std::optional<FileStatus> FileStatusOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return StatusFromStat(info, LastNameOf(path));
}

std::vector<FolderEntry> ListFolder(const std::string& folder, std::uint32_t attribute_mask,
                                    LinkListing links) {
  std::vector<FolderEntry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                          &::closedir);
  if (!dir) return entries;
  const int dir_fd = ::dirfd(dir.get());
  while (const dirent* raw = ::readdir(dir.get())) {
    const std::string name = raw->d_name;
    if (name == "." || name == "..") continue;
    auto entry = ListedEntry(
        name, attribute_mask, links,
        [&](int flags, struct stat& info) { return ::fstatat(dir_fd, name.c_str(), &info, flags); },
        [&](char* buffer, std::size_t size) {
          return ::readlinkat(dir_fd, name.c_str(), buffer, size);
        });
    if (entry) entries.push_back(std::move(*entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::optional<FolderEntry> FindEntry(const std::string& path, std::uint32_t attribute_mask,
                                     LinkListing links) {
  if (path.empty() || path.back() == '/') return std::nullopt;
  return ListedEntry(
      NamePartOf(path), attribute_mask, links,
      [&](int flags, struct stat& info) { return ::fstatat(AT_FDCWD, path.c_str(), &info, flags); },
      [&](char* buffer, std::size_t size) { return ::readlink(path.c_str(), buffer, size); });
}

bool PathExists(const std::string& path) { return FileStatusOf(path).has_value(); }

bool FolderExists(const std::string& path) {
  const auto status = FileStatusOf(path);
  return status && (status->attributes & kAttrFolder) != 0;
}

bool FileExists(const std::string& path) {
  const auto status = FileStatusOf(path);
  return status && (status->attributes & kAttrFolder) == 0;
}

std::string CurrentFolder() {
  std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) throw IoError(errno, "Cannot read the current folder");
  return cwd.get();
}

void SetCurrentFolder(const std::string& path) {
  if (::chdir(path.c_str()) != 0) throw IoError(errno, "Cannot change to folder " + path);
}

void CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) throw IoError(errno, "Cannot create folder " + path);
}

bool SetModificationTime(const std::string& path, std::int64_t unix_seconds) {
  timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unix_seconds), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

int ChangeAttributes(const std::string& path, std::uint32_t attributes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return 0;
  const mode_t old_mode = info.st_mode & 07777;
  const mode_t new_mode = (attributes & kAttrReadOnly) != 0
                              ? old_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)
                              : old_mode | S_IWUSR;
  if (new_mode == old_mode) return 0;
  return ::chmod(path.c_str(), new_mode) == 0 ? 0 : errno;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ExchangeFiles(const std::string& first, const std::string& second) {
  return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
}

std::string ResolvedPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::string ExpandPath(const std::string& path) {
  if (path.empty()) return path;
  const std::string absolute = path[0] == '/' ? path : WithTrailingSlash(CurrentFolder()) + path;

  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string name = absolute.substr(start, end - start);
    if (name == "..") {
      if (!names.empty()) names.pop_back();  // the root's parent is the root
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = end + 1;
  }

  std::string result;
  for (const std::string& name : names) result += "/" + name;
  if (result.empty()) return "/";
  if (path.back() == '/') result += '/';
  return result;
}

std::string WithTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

std::string FolderPartOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePartOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempFolder() {
  const char* from_environment = std::getenv("TMPDIR");
  std::string folder = from_environment && *from_environment ? from_environment : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string CreateTempFile(const std::string& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string name = TempNameCandidate(folder, prefix);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) throw IoError(errno, "Cannot create a temporary file in " + folder);
  }
  throw IoError(EEXIST, "Cannot create a temporary file in " + folder);
}

int OpenUnnamedFile(const std::string& folder, unsigned mode) {
#ifdef O_TMPFILE
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
#else
  static_cast<void>(folder);
  static_cast<void>(mode);
  return -1;
#endif
}

std::string UniqueTempName(const std::string& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string name = TempNameCandidate(folder, prefix);
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0) continue;
    if (errno == ENOENT) return name;
    throw IoError(errno, "Cannot look for a free temporary file name in " + folder);
  }
  throw IoError(EEXIST, "Cannot find a free temporary file name in " + folder);
}

namespace {

// A lock on the whole file, owned by the open file description: it conflicts with the other
// kind (and a write lock with any) taken through every other open of the file, in this process
// too, and ends when the description is closed, which the kernel does for a killed process.
// The writer takes a write lock; the tidier a read lock, which needs no write permission.
bool TryLockWhole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether the open file still has a name somewhere.
bool StillLinked(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

// Whether the name still names the open file.
bool NamesOpenFile(const std::string& name, int fd) {
  struct stat by_name {};
  struct stat by_handle {};
  return ::lstat(name.c_str(), &by_name) == 0 && ::fstat(fd, &by_handle) == 0 &&
         by_name.st_dev == by_handle.st_dev && by_name.st_ino == by_handle.st_ino;
}

bool IsTempNamePart(const std::string& name, const std::string& prefix) {
  static constexpr std::string_view kSuffix = ".tmp";
  if (name.size() != prefix.size() + kTempNameRandomLength + kSuffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     name.end() - static_cast<std::ptrdiff_t>(kSuffix.size()),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

int CreateLockedTempFile(const std::string& folder, const std::string& prefix, unsigned mode,
                         std::string& name) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string candidate = TempNameCandidate(folder, prefix);
    int fd;
    do {
      fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw IoError(errno, "Cannot create a temporary file in " + folder);
    }
    // Between the creation and the lock another process tidying the folder may take the file
    // for a stale one: it then holds the lock, or has already removed the name. Either way this
    // file is lost to us and a new name is tried. Nothing but that removal takes the one name
    // the file was created with, so a file that still has a link is still at that name.
    if (TryLockWhole(fd, F_WRLCK) && StillLinked(fd)) {
      name = std::move(candidate);
      return fd;
    }
    ::close(fd);
  }
  throw IoError(EEXIST, "Cannot create a temporary file in " + folder);
}

int OpenLinkableUnnamedFile(const std::string& folder, unsigned mode) {
  static const bool descriptors_link = ::access("/proc/self/fd", X_OK) == 0;
  if (!descriptors_link) return -1;
  return OpenUnnamedFile(folder, mode);
}

std::string LinkUnnamedFile(int fd, const std::string& folder, const std::string& prefix) {
  if (!TryLockWhole(fd, F_WRLCK)) throw IoError(errno, "Cannot lock a file in " + folder);
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0;; ++attempt) {
    std::string name = UniqueTempName(folder, prefix);
    if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return name;
    }
    if (errno != EEXIST || attempt == kTempNameAttempts) {
      throw IoError(errno, "Cannot link " + name);
    }
  }
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
  const std::string where = folder.empty() ? TempFolder() : folder;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(where.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!IsTempNamePart(name, prefix)) continue;
    const std::string path = WithTrailingSlash(where) + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // The lock is taken before the name is removed and the name checked to be the file locked,
    // so a writer that just created a file of this name loses nothing but its attempt.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && TryLockWhole(fd, F_RDLCK) &&
        NamesOpenFile(path, fd)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

}  // namespace kovlin
