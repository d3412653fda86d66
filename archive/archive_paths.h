// The path rules of the archive base on this platform: disk paths are native ("/" separates,
// a leading "/" is the root, "\" is an ordinary character), while names read from archives may
// come from Windows, where "\" separates and a drive or share may lead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "archive/utils/paths.h"

namespace kovlin {

// kPathBareName (no "/"), kPathRelative, or kPathAbsolute (begins with "/"), as the values of
// archive/utils/paths.h, for a native disk path.
int DiskPathKind(std::string_view path);

// The relative path below the folder: "folder/relative", without doubling a "/" that ends the
// folder; the relative path alone when the folder is empty.
std::string JoinDiskPath(const std::string& folder, const std::string& relative);

// A disk path as the process opens it: a relative one below the base folder, an absolute one
// as it stands. Joined rather than reached by switching the current folder, which costs
// system calls per file and is shared by every thread.
std::string DiskPathFromBase(const std::string& base_folder, const std::string& disk_path);

// The path without a Windows drive ("C:") or share ("//server/share", either separator) in
// front. Native paths have neither and pass unchanged.
std::string StripDiskDrive(const std::string& path);

// The relative disk path ("/"-separated) under which a name read from an archive is placed
// inside a target folder: "\" and "/" both separate; a drive or share prefix, empty, "." and
// ".." elements are dropped. With keep_folders false only the last element of the name counts.
// Nothing when no element remains or one still holds ":" (a drive in the middle of a path,
// or an alternate data stream on the name's home system) or a NUL: such a name has no place
// here.
std::optional<std::string> PlaceableRelativePath(std::string_view stored_name, bool keep_folders);
// Whether nothing of the name remains once the drive or share prefix and the empty, "." and
// ".." elements are dropped: the name stands for the target folder itself ("./", "/", "C:\").
bool NamesNoElement(std::string_view stored_name);

// Whether anything stands at the path itself: a file, a folder, or a symbolic link, also one
// that points nowhere. Links are not followed.
bool EntryExistsAt(const std::string& path);
// Whether that entry is a folder (not a link to one).
bool RealFolderAt(const std::string& path);

// Whether one of the folders of the relative path (the last element is not looked at), below
// the folder, is a symbolic link: a file placed there would land wherever the link points,
// which may be outside the folder.
bool FolderLinkOnTheWay(const std::string& folder, const std::string& relative);

// Whether the system can name the path: its length and that of each element within what the
// file system under the base folder allows (PATH_MAX and NAME_MAX as pathconf tells them).
// Checked before any folder of a path is made, so that a name deeper than the system allows
// fails without leaving thousands of empty folders behind.
bool PathFitsTheSystem(const std::string& base_folder, const std::string& path);

// The text as a message shows it: whole when it is short, else its beginning and its end with
// "..." between them, at most max_length bytes in all (never cutting a UTF-8 character).
inline constexpr std::size_t kMessagePathLength = 1000;
std::string ShortenedForMessage(const std::string& text,
                                std::size_t max_length = kMessagePathLength);

// Makes the folder current for the scope's duration and switches back on every exit. An empty
// folder changes nothing. The old folder is held open, so switching back works even when its
// path cannot be read or has changed. Raises IoError when the folder cannot be entered.
class CurrentFolderSwitch {
 public:
  explicit CurrentFolderSwitch(const std::string& folder);
  ~CurrentFolderSwitch();
  CurrentFolderSwitch(const CurrentFolderSwitch&) = delete;
  CurrentFolderSwitch& operator=(const CurrentFolderSwitch&) = delete;

 private:
  bool switched_ = false;
  int old_folder_fd_ = -1;
  std::string old_folder_;  // used when the old folder could not be opened
};

}  // namespace kovlin
