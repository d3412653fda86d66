#include "archive/archive_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

// The file the archive's name finally names: links are resolved, so that the rename replaces
// the file and not the link. A name that does not resolve stays as given.
std::string ResolvedTarget(const std::string& archive_name) {
  char* resolved = ::realpath(archive_name.c_str(), nullptr);
  if (resolved == nullptr) return ExpandPath(archive_name);
  std::string target(resolved);
  ::free(resolved);
  return target;
}

std::string FolderOf(const std::string& path) {
  std::string folder = FolderPartOf(path);
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? "." : folder;
}

// The mode a new file gets from the process's umask, for an archive that vanished meanwhile.
mode_t DefaultFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Flushes the rename itself: without this a crash right after it may bring back the old name.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(::fsync(fd));
  ::close(fd);
}

}  // namespace

ArchiveReplacement::ArchiveReplacement(const std::string& archive_name, bool new_archive)
    : target_(ResolvedTarget(archive_name)), new_archive_(new_archive) {
  // A rename needs only the folder's permission, so it would replace a file its owner made
  // read-only. The archive is replaced only where it could have been written in place.
  if (FileExists(target_)) {
    const FileStream probe(target_, FileMode::kOpenWrite);
  }
  // The temporary file stays locked while it is written; those left unlocked by an earlier save
  // of this archive that was killed are removed first, so that they never pile up.
  folder_ = FolderOf(target_);
  prefix_ = NamePartOf(target_) + ".";
  RemoveStaleTemporaries(folder_, prefix_);
  // Where the file system allows, the new content has no name until just before its rename,
  // so a process killed at any moment leaves nothing beside the archive.
  int fd = OpenLinkableUnnamedFile(folder_, 0600);
  if (fd < 0) fd = CreateLockedTempFile(folder_, prefix_, 0600, temporary_name_);
  // Failures to write it name the archive being written, the file the user knows.
  output_ = std::make_unique<FileStream>(fd, target_);
}

ArchiveReplacement::~ArchiveReplacement() {
  if (committed_) return;
  output_.reset();
  if (!temporary_name_.empty()) DeleteFile(temporary_name_);
}

std::unique_ptr<FileStream> ArchiveReplacement::Commit() {
  const int fd = output_->Handle();
  struct stat old {};
  const bool replaces = ::stat(target_.c_str(), &old) == 0;
  if (replaces) {
    // The owner can only be kept where the system allows it (running as root, say); the
    // permissions always are.
    static_cast<void>(::fchown(fd, old.st_uid, old.st_gid));
    ::fchmod(fd, old.st_mode & 07777);
  } else {
    ::fchmod(fd, DefaultFileMode());
  }
  // The new content reaches the disk before the rename does, so that a crash cannot leave an
  // empty or half file where an archive stood. A new archive (nothing there, or the empty file
  // made when it was opened) has nothing to lose, and saves without the wait.
  const bool keeps_old_content = replaces && old.st_size > 0;
  if (keeps_old_content && ::fsync(fd) != 0) {
    throw IoError(errno, "Cannot write \"" + target_ + "\"");
  }
  // A rename needs a name to rename from; an unnamed file gets it only now.
  if (temporary_name_.empty()) temporary_name_ = LinkUnnamedFile(fd, folder_, prefix_);
  if (!replaces || new_archive_) {
    PlaceNewFile();
  } else if (!(old.st_size == 0 && ReplaceEmptyFile()) && !RenameFile(temporary_name_, target_)) {
    throw IoError(errno, "Cannot replace \"" + target_ + "\"");
  }
  committed_ = true;
  if (keeps_old_content) SyncFolder(FolderOf(target_));
  try {
    return std::make_unique<FileStream>(target_, FileMode::kOpenRead);
  } catch (const Exception&) {
    // Cannot happen short of someone removing the file this instant; the stream that wrote
    // the content reads it just as well.
    output_->Seek(0, soBeginning);
    return std::move(output_);
  }
}

void ArchiveReplacement::PlaceNewFile() {
  // Nothing is to stand at the name: should another process have made an archive there
  // meanwhile, this one does not silently take its place.
  if (::renameat2(AT_FDCWD, temporary_name_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) ==
      0) {
    return;
  }
  if (errno == EEXIST) {
    throw IoError(EEXIST, "Cannot create \"" + target_ +
                              "\": another process made an archive of that name meanwhile");
  }
  // A file system that cannot refuse to replace: the plain rename.
  if ((errno != EINVAL && errno != ENOSYS) || !RenameFile(temporary_name_, target_)) {
    throw IoError(errno, "Cannot create \"" + target_ + "\"");
  }
}

bool ArchiveReplacement::ReplaceEmptyFile() {
  // A rename over a file makes some file systems (ext4) write the new one back at once, their
  // guard for programs that replace files without syncing them; for a new archive of 47 MB
  // that was a fifth of the save. An empty file has no content to guard: the two names swap
  // in one step, so the target always names one of the two files, and the empty one goes.
  if (!ExchangeFiles(temporary_name_, target_)) return false;
  DeleteFile(temporary_name_);
  return true;
}

void WriteArchiveContent(TAbArchive& archive, const std::function<void(Stream&)>& write_entries,
                         ScratchStreamMaker make_scratch) {
  if (dynamic_cast<FileStream*>(archive.Stream()) != nullptr && archive.OwnsStream()) {
    // The path fixed when the archive was opened: a relative name read now would be taken from
    // whatever the current folder is, which the add search changes.
    ArchiveReplacement replacement(archive.ArchivePath(), archive.IsUnsavedNewFile());
    write_entries(replacement.Output());
    archive.SetOwnedStream(replacement.Commit());
    return;
  }
  const std::unique_ptr<Stream> scratch = make_scratch(archive.TempDirectory());
  Stream& output = *scratch;
  write_entries(output);
  output.Seek(0, soBeginning);
  Stream& stream = *archive.Stream();
  stream.SetSize(0);
  stream.Seek(0, soBeginning);
  if (output.Size() > 0) stream.CopyFrom(output, output.Size());
}

}  // namespace kovlin
