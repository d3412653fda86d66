// The file system as the engine sees it: Windows-style attribute bits computed from stat(),
// folder listings filtered by those attributes, and the file operations the engine needs.
//
// Paths here are native: "/" separates folders and a leading "/" is the root; a backslash is an
// ordinary character of a name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovlin {

// File attribute bits, as archives store them.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint32_t kAttrFolder = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrAllButFolder = 0x2F;
inline constexpr std::uint32_t kAttrAll = 0x3F;

// How the bits come from stat(): folder for folders; read-only when the owner-write bit is
// clear; hidden for names beginning with "." (but not "." and ".."); system for devices, pipes
// and sockets; archive for regular files and symbolic links (listed as themselves, a link is
// stored as a small file holding its target).
std::uint32_t AttributesOf(mode_t mode, const std::string& name);

// Whether a listing asked for with the attribute mask returns an entry with these attributes:
// read-only and archive never keep an entry out; hidden, system, volume-label and folder
// entries come only when the mask has each of their flags.
bool AttributesAdmitted(std::uint32_t entry_attributes, std::uint32_t mask);

struct FileStatus {
  std::uint32_t attributes = 0;
  std::int64_t size = 0;      // 0 for folders
  std::int64_t modified = 0;  // Unix seconds of the last modification
  std::uint32_t modified_nanoseconds = 0;
  std::uint32_t mode = 0;  // st_mode
  // The file as the system knows it, whatever name reaches it (a link, a second hard link).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct FolderEntry {
  std::string name;
  FileStatus status;
  // A link listed as itself (LinkListing::kAsLinks): what it points to, as stored.
  std::string link_target;
};

// How a listing shows a symbolic link. kFollow: as the file it points to, and not at all when
// it points to a folder or nowhere, so no walk ever follows a link out of the tree. kAsLinks:
// as the link itself, whatever it points to (its status from lstat, attributes as a regular
// file's, mode S_IFLNK, size the target's length), never descended into.
enum class LinkListing : std::uint8_t { kFollow, kAsLinks };

// The status of a path, following symbolic links; nothing when it does not exist (or cannot be
// reached). The hidden flag comes from the path's last name.
std::optional<FileStatus> FileStatusOf(const std::string& path);

// The entries of a folder that the attribute mask admits, "." and ".." left out, sorted by name
// (byte order) so that a walk is the same on every run. A symbolic link to a file is listed as
// the file it points to under the link's name; links to folders and broken links are left out,
// so no walk ever follows a link out of the tree. An empty folder path means the current
// folder. A folder that cannot be read gives an empty list.
std::vector<FolderEntry> ListFolder(const std::string& folder, std::uint32_t attribute_mask,
                                    LinkListing links = LinkListing::kFollow);

// The one entry a path without wildcards names, under the same rules as ListFolder; nothing when
// it does not exist, is left out by the rules, or the path ends with "/".
std::optional<FolderEntry> FindEntry(const std::string& path, std::uint32_t attribute_mask,
                                     LinkListing links = LinkListing::kFollow);

bool PathExists(const std::string& path);
// A folder, or a link to one.
bool FolderExists(const std::string& path);
// Exists and is not a folder.
bool FileExists(const std::string& path);

// The current folder; raises IoError when it cannot be read (it was deleted, say).
std::string CurrentFolder();
// Raises IoError.
void SetCurrentFolder(const std::string& path);

// Creates one folder (its parent must exist); raises IoError, also when the path exists.
void CreateFolder(const std::string& path);

// Sets the modification time (the access time is kept); false on failure.
bool SetModificationTime(const std::string& path, std::int64_t unix_seconds);

// Applies archive attributes to a file or folder: read-only clears every write bit, its absence
// gives the owner write permission back; the other flags have no meaning here and are ignored.
// A folder keeps its write bits, since read-only on a folder never stopped anyone from creating
// files in it. Returns 0 or the errno of the failure.
int ChangeAttributes(const std::string& path, std::uint32_t attributes);

// false on failure.
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Swaps what two names name, in one step (both must exist, in one file system); false where
// the file system cannot.
bool ExchangeFiles(const std::string& first, const std::string& second);

// The absolute form of a path: relative paths are taken from the current folder, and "." and
// ".." elements and doubled separators are resolved by text alone (links are not followed). A
// trailing "/" stays. An empty path stays empty.
std::string ExpandPath(const std::string& path);

// The path of the file itself, every link on the way followed; the path as given when it
// cannot be resolved (nothing there, no permission).
std::string ResolvedPath(const std::string& path);

// The path with a "/" appended unless it is empty or already ends with one.
std::string WithTrailingSlash(const std::string& path);

// Everything up to and including the last "/", and everything after it.
std::string FolderPartOf(const std::string& path);
std::string NamePartOf(const std::string& path);

// $TMPDIR when it is set and not empty, else /tmp; no trailing "/".
std::string TempFolder();

// Creates a new empty file named prefix + random characters + ".tmp" in the folder (TempFolder()
// when empty), with O_EXCL and mode 0600, and returns its name (folder + "/" + name). The random
// part comes from the system's entropy source, so no other process can guess the name first.
// Raises IoError.
std::string CreateTempFile(const std::string& folder, const std::string& prefix);

// A file without a name in the folder (O_TMPFILE), open for reading and writing with the mode
// (less the umask) should it get a name later: it goes with its last descriptor, so a process
// killed at any moment leaves nothing behind. -1 where the file system or the system cannot make
// one; the caller then makes a named file.
int OpenUnnamedFile(const std::string& folder, unsigned mode);

// OpenUnnamedFile in a folder where such a file can get a name later (LinkUnnamedFile needs
// /proc/self/fd); -1 otherwise, and the caller makes a named file.
int OpenLinkableUnnamedFile(const std::string& folder, unsigned mode);

// Gives a file made by OpenLinkableUnnamedFile a temporary name in the folder, of the form
// CreateLockedTempFile makes, and locked as it locks (before the name exists, so that
// RemoveStaleTemporaries never takes it for a dead writer's); answers the name. Raises IoError.
std::string LinkUnnamedFile(int fd, const std::string& folder, const std::string& prefix);

// A name of the same form that does not exist at the time of the call, without creating
// anything. Its random part is as unpredictable as CreateTempFile's, so it is safe to create
// (preferably with O_EXCL).
std::string UniqueTempName(const std::string& folder, const std::string& prefix);

// A temporary file of the same form that proves its writer alive: created with O_EXCL, no link
// followed, the given mode (less the umask), and an open-file-description write lock held for as
// long as the returned descriptor stays open. A process killed while writing leaves the file
// unlocked, which is how RemoveStaleTemporaries tells it from one still being written. Sets name
// (folder + "/" + name). Raises IoError.
int CreateLockedTempFile(const std::string& folder, const std::string& prefix, unsigned mode,
                         std::string& name);

// Removes the folder's files named prefix + the random part + ".tmp" (the form the functions
// above make) that are regular files whose lock can be taken: their writer is gone. Files of any
// other name, links, folders and temporaries still locked by a live writer are never touched.
// Failures are ignored: this only tidies up.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix);

}  // namespace kovlin
