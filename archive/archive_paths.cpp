#include "archive/archive_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "archive/utils/paths.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of a leading drive "X:" or share "\\server\share" (the separator after it stays);
// 0 when there is none. is_separator tells which characters separate.
template <typename IsSep>
std::size_t PrefixLength(std::string_view path, IsSep is_separator) {
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') return 2;
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // Server and share: the two elements after the doubled separator.
    std::size_t at = 2;
    for (int element = 0; element < 2; ++element) {
      while (at < path.size() && !is_separator(path[at])) ++at;
      if (element == 0 && at < path.size()) ++at;
    }
    return at;
  }
  return 0;
}

// The elements of a name without its prefix that name a place: not empty, "." or "..".
std::vector<std::string_view> PlaceableElements(std::string_view rest) {
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view element = rest.substr(start, end - start);
    if (!element.empty() && element != "." && element != "..") elements.push_back(element);
    start = end + 1;
  }
  return elements;
}

}  // namespace

int DiskPathKind(std::string_view path) {
  if (!path.empty() && path.front() == '/') return kPathAbsolute;
  return path.find('/') == std::string_view::npos ? kPathBareName : kPathRelative;
}

std::string JoinDiskPath(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  return folder.back() == '/' ? folder + relative : folder + '/' + relative;
}

std::string DiskPathFromBase(const std::string& base_folder, const std::string& disk_path) {
  if (DiskPathKind(disk_path) == kPathAbsolute) return disk_path;
  return JoinDiskPath(base_folder, disk_path);
}

std::string StripDiskDrive(const std::string& path) {
  // Only "/" separates on disk, so "\\server\share" is an ordinary name here; "//server/share"
  // is what a share path looks like once written with native separators.
  return path.substr(PrefixLength(path, [](char c) { return c == '/'; }));
}

std::optional<std::string> PlaceableRelativePath(std::string_view stored_name, bool keep_folders) {
  std::string_view rest = stored_name.substr(PrefixLength(stored_name, IsSeparator));
  if (!keep_folders) {
    std::size_t last = rest.size();
    while (last > 0 && !IsSeparator(rest[last - 1])) --last;
    rest = rest.substr(last);
    // "C:x.txt" keeps the drive-relative name after its drive.
    rest = rest.substr(PrefixLength(rest, IsSeparator));
  }
  std::string path;
  for (const std::string_view element : PlaceableElements(rest)) {
    if (element.find(':') != std::string_view::npos) return std::nullopt;
    // The system's calls end a name at a NUL: the file would be created under a shorter name
    // than the one listed.
    if (element.find('\0') != std::string_view::npos) return std::nullopt;
    if (!path.empty()) path += '/';
    path += element;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

bool NamesNoElement(std::string_view stored_name) {
  return PlaceableElements(stored_name.substr(PrefixLength(stored_name, IsSeparator))).empty();
}

bool EntryExistsAt(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool RealFolderAt(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool FolderLinkOnTheWay(const std::string& folder, const std::string& relative) {
  for (std::size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    struct stat status {};
    const std::string step = JoinDiskPath(folder, relative.substr(0, slash));
    if (::lstat(step.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return true;
  }
  return false;
}

CurrentFolderSwitch::CurrentFolderSwitch(const std::string& folder) {
  if (folder.empty()) return;
  old_folder_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (old_folder_fd_ < 0) old_folder_ = CurrentFolder();  // raises when that fails too
  try {
    SetCurrentFolder(folder);
  } catch (...) {
    if (old_folder_fd_ >= 0) ::close(old_folder_fd_);
    throw;
  }
  switched_ = true;
}

CurrentFolderSwitch::~CurrentFolderSwitch() {
  if (!switched_) return;
  // A failure to switch back cannot be reported from here; the folder was current a moment
  // ago, so it fails only when it was removed meanwhile.
  if (old_folder_fd_ >= 0) {
    static_cast<void>(::fchdir(old_folder_fd_));
    ::close(old_folder_fd_);
  } else {
    static_cast<void>(::chdir(old_folder_.c_str()));
  }
}

namespace {

struct PathLimits {
  std::string base_folder;
  std::size_t longest_path = 0;
  std::size_t longest_name = 0;
};

// The limits of the file system under the base folder. An extraction asks for every entry with
// the same base folder, and the name limit costs a statfs call: the last answer is kept (per
// thread, so no lock is needed).
const PathLimits& LimitsUnder(const std::string& base_folder) {
  thread_local PathLimits last;
  if (last.longest_path != 0 && last.base_folder == base_folder) return last;
  const char* asked = base_folder.empty() ? "." : base_folder.c_str();
  const long path_max = ::pathconf(asked, _PC_PATH_MAX);
  const long name_max = ::pathconf(asked, _PC_NAME_MAX);
  last.base_folder = base_folder;
  last.longest_path = path_max > 0 ? static_cast<std::size_t>(path_max) : PATH_MAX;
  last.longest_name = name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX;
  return last;
}

}  // namespace

bool PathFitsTheSystem(const std::string& base_folder, const std::string& path) {
  const PathLimits& limits = LimitsUnder(base_folder);
  const std::size_t longest_path = limits.longest_path;
  const std::size_t longest_name = limits.longest_name;
  // The limit counts the terminating NUL.
  if (path.size() >= longest_path) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > longest_name) return false;
    start = end + 1;
  }
  return true;
}

namespace {

// Whether the byte continues a UTF-8 character rather than beginning one.
bool ContinuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string ShortenedForMessage(const std::string& text, std::size_t max_length) {
  constexpr std::string_view kGap = "...";
  if (text.size() <= max_length || max_length <= kGap.size() + 2) return text;
  const std::size_t keep = max_length - kGap.size();
  std::size_t head = keep / 2;
  std::size_t tail_start = text.size() - (keep - head);
  while (head > 0 && ContinuesCharacter(text[head])) --head;
  while (tail_start < text.size() && ContinuesCharacter(text[tail_start])) ++tail_start;
  return text.substr(0, head) + std::string(kGap) + text.substr(tail_start);
}

}  // namespace kovlin
