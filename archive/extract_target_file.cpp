#include "archive/extract_target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "archive/utils/date_time.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

// Hidden, so that a sibling left by a process that died does not pass for an extracted file.
constexpr const char* kTemporaryPrefix = ".kovlin-";

[[noreturn]] void FailCreate(const std::string& target, int error_number) {
  throw FileCreateError("Cannot create file \"" + target + "\". " + std::strerror(error_number));
}

// Siblings a killed extraction left in the folder (unlocked ones only: see
// RemoveStaleTemporaries) are removed before the first file this process extracts there; once
// per folder, so that extracting many files costs one look at the folder, not one per file.
void RemoveStaleSiblingsOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> tidied;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!tidied.insert(folder).second) return;
  }
  RemoveStaleTemporaries(folder, kTemporaryPrefix);
}

std::string SiblingFolder(const std::string& target) {
  const std::string folder = FolderPartOf(target);
  return folder.empty() ? std::string("./") : folder;
}

// A replaced file hands its owner and permission bits on to the new one, as writing into it
// would have kept them; the entry's attributes are applied on top later. A new file keeps what
// the umask gave it. Set-user-ID and set-group-ID are not handed on: they belonged to the old
// content, and writing into the file would have cleared them too. Only a regular file counts:
// a link at the target says nothing about the file it is replaced by. Failures are ignored
// (a user who is not root cannot give a file away).
void TakeOverReplacedFile(int fd, const struct stat& replaced) {
  struct stat created {};
  if (::fstat(fd, &created) != 0) return;
  if (replaced.st_uid != created.st_uid || replaced.st_gid != created.st_gid) {
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
      static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid));
    }
  }
  static_cast<void>(::fchmod(fd, replaced.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)));
}

// The name through which linkat can give an unnamed file a name.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

ExtractTargetFile::ExtractTargetFile(const std::string& target, bool known_absent)
    : target_(target) {
  struct stat replaced {};
  const bool exists = !known_absent && ::lstat(target.c_str(), &replaced) == 0;
  if (exists && S_ISDIR(replaced.st_mode)) FailCreate(target, EISDIR);

  // The sibling lives in the target's folder, so the final rename never crosses file systems.
  const std::string folder = SiblingFolder(target);
  RemoveStaleSiblingsOnce(folder);
  // No other process can see an unnamed file: it is locked only when it gets a hidden name.
  fd_ = OpenLinkableUnnamedFile(folder, 0666);
  if (fd_ >= 0) {
    unnamed_folder_ = folder;
  } else {
    try {
      fd_ = CreateLockedTempFile(folder, kTemporaryPrefix, 0666, temporary_name_);
    } catch (const IoError& error) {
      FailCreate(target, error.ErrorNumber());
    }
  }
  if (exists && S_ISREG(replaced.st_mode)) TakeOverReplacedFile(fd_, replaced);
}

ExtractTargetFile::~ExtractTargetFile() {
  if (!committed_) Discard();
}

void ExtractTargetFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_name_.empty()) ::unlink(temporary_name_.c_str());
  temporary_name_.clear();
}

std::int64_t ExtractTargetFile::Read(void* buffer, std::int64_t count) {
  const std::int64_t done = ReadHandle(fd_, buffer, count);
  if (done > 0 && position_ >= 0) position_ += done;
  return done;
}

std::int64_t ExtractTargetFile::Write(const void* buffer, std::int64_t count) {
  errno = 0;
  const std::int64_t done = WriteHandle(fd_, buffer, count);
  if (done > 0 && position_ >= 0) position_ += done;
  // The decoders write through streams of their own, which know no more than a short count:
  // the cause and the file are told here, where they are known.
  if (done < count) {
    throw IoError(errno != 0 ? errno : ENOSPC, "Cannot write \"" + target_ + "\"");
  }
  return done;
}

std::int64_t ExtractTargetFile::Seek(std::int64_t offset, SeekOrigin origin) {
  // Decoders ask where they stand (a seek by 0 from here) before and after each entry; the
  // answer is known without asking the system.
  if (origin == soCurrent && offset == 0 && position_ >= 0) return position_;
  position_ = SeekHandle(fd_, offset, origin);
  return position_;
}

void ExtractTargetFile::SetSize(std::int64_t new_size) {
  if (::ftruncate(fd_, new_size) != 0) {
    // The sibling has no name, or a random one: the message names the file it is to become.
    throw IoError(errno, "Cannot set the size of \"" + target_ + "\"");
  }
}

std::int64_t ExtractTargetFile::CopyFrom(Stream& source, std::int64_t count) {
  // The copy moves the descriptor's offset its own way: asked again when next needed.
  position_ = -1;
  return CopyToDescriptor(*this, fd_, nullptr, source, count);
}

void ExtractTargetFile::SetModifiedAt(DateTime value) {
  // The round trip through the DOS fields is what SetFileDateTime does; here on the open file,
  // so no name can be swapped in between.
  const std::uint32_t dos = DateTimeToDos(value);
  const CivilTime local = CivilTimeOfDos(static_cast<std::uint16_t>(dos >> 16),
                                         static_cast<std::uint16_t>(dos & 0xFFFF));
  if (!TryEncodeDateTime(local)) return;  // outside what DOS holds
  const std::optional<std::int64_t> unix_seconds = UnixTimeOfLocal(local);
  if (!unix_seconds) return;
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*unix_seconds), 0}};
  static_cast<void>(::futimens(fd_, times));
}

void ExtractTargetFile::SetAttributes(std::uint32_t attributes) {
  // ChangeAttributes' rule: read-only takes every write bit, its absence gives the owner's back.
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return;
  const mode_t old_mode = info.st_mode & 07777;
  const mode_t new_mode = (attributes & kAttrReadOnly) != 0
                              ? old_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)
                              : old_mode | S_IWUSR;
  if (new_mode != old_mode) static_cast<void>(::fchmod(fd_, new_mode));
}

ExtractedFileStamp ExtractedFileStampOf(const TAbArchiveItem& item) {
  ExtractedFileStamp stamp;
  static const bool root = ::geteuid() == 0;
  if (root) {
    const OwnerIds ids = OwnerIdsOf(item.Owner());
    if (ids.uid != static_cast<uid_t>(-1) || ids.gid != static_cast<gid_t>(-1)) stamp.owner = ids;
  }
  const std::uint32_t mode = item.UnixMode();
  if ((mode & kRestoredPermissionBits) != 0) stamp.permission_bits = mode & kRestoredPermissionBits;
  stamp.attributes = item.SystemAttributes();
  stamp.modified = item.ModifiedUnixTime();
  return stamp;
}

void ExtractTargetFile::Stamp(const ExtractedFileStamp& stamp) {
  // The owner first: a change of owner clears permission bits that the mode then sets.
  if (stamp.owner) static_cast<void>(::fchown(fd_, stamp.owner->uid, stamp.owner->gid));
  if (stamp.permission_bits) {
    static_cast<void>(::fchmod(fd_, static_cast<mode_t>(*stamp.permission_bits)));
  } else {
    SetAttributes(stamp.attributes);
  }
  if (const std::optional<UnixTimestamp>& modified = stamp.modified) {
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(modified->seconds), static_cast<long>(modified->nanoseconds)}};
    static_cast<void>(::futimens(fd_, times));
  }
}

std::optional<ExtractedFileIdentity> ExtractTargetFile::Identity() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return std::nullopt;
  return ExtractedFileIdentity{static_cast<std::uint64_t>(info.st_dev),
                               static_cast<std::uint64_t>(info.st_ino)};
}

void ExtractTargetFile::Commit() {
  if (!unnamed_folder_.empty()) {
    // Where nothing stands at the target, the file gets its real name in one step and never
    // has another, so a kill at any moment leaves nothing or the whole file. linkat never
    // replaces: a file or a link at the target (even a dangling one) answers EEXIST.
    if (::linkat(AT_FDCWD, DescriptorPath(fd_).c_str(), AT_FDCWD, target_.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      committed_ = true;
      // The descriptor gives the name, so it closes after. A failing close can be the first
      // report of a failed write (quotas, file systems in user space): the file goes again.
      const int fd = fd_;
      fd_ = -1;
      if (::close(fd) != 0 && errno != EINTR) {
        const int error_number = errno;
        ::unlink(target_.c_str());
        FailCreate(target_, error_number);
      }
      return;
    }
  }
  // A failing close can be the first report of a failed write (NFS, quotas). A duplicate of the
  // descriptor keeps the file's lock until the rename is done: another process tidying the
  // folder would otherwise take the finished file for one a killed writer left.
  const int fd = fd_;
  fd_ = ::dup(fd);
  if (::close(fd) != 0 && errno != EINTR) {
    const int error_number = errno;
    Discard();
    FailCreate(target_, error_number);
  }
  if (!unnamed_folder_.empty()) {
    // A replace needs a name to rename from; it comes only now, just before the rename.
    try {
      temporary_name_ = LinkUnnamedFile(fd_, unnamed_folder_, kTemporaryPrefix);
    } catch (const IoError& error) {
      Discard();
      FailCreate(target_, error.ErrorNumber());
    }
  }
  if (::rename(temporary_name_.c_str(), target_.c_str()) != 0) {
    const int error_number = errno;
    Discard();
    FailCreate(target_, error_number);
  }
  committed_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kovlin
