// The file an entry is extracted into. Its bytes go to a new file beside the target, created
// for this one entry, which takes the target's name by a rename once it is complete:
//
// - nothing that stands at the target is ever opened or written through, so a symbolic link
//   planted there is replaced, never followed;
// - the target never holds a partial file: a failed, aborted or interrupted extraction leaves
//   what stood there before (or nothing). Where the system allows, the new file has no name
//   until its commit (O_TMPFILE), so even a process that dies leaves nothing; elsewhere it is a
//   hidden ".kovlin-*.tmp" sibling, locked while it is written, and the next extraction into
//   the folder removes those no live writer holds;
// - the replaced file changes in one step, so its other hard links keep their old content.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_item.h"
#include "archive/unix_metadata.h"
#include "platform/clock.h"
#include "platform/stream.h"

namespace kovlin {

// What StampFromItem gives a file, taken from the item beforehand: plain data, which the file
// can be stamped with later (and on another thread) without the item.
struct ExtractedFileStamp {
  // The owner, when running as root and the archive records one.
  std::optional<OwnerIds> owner;
  // The exact permission bits when the item has a Unix mode, else its attributes.
  std::optional<std::uint32_t> permission_bits;
  std::uint32_t attributes = 0;
  std::optional<UnixTimestamp> modified;
};
ExtractedFileStamp ExtractedFileStampOf(const TAbArchiveItem& item);

// Where an extracted file lives on disk, known from the open file before it has its name.
struct ExtractedFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

class ExtractTargetFile : public Stream {
 public:
  // Creates the new sibling file (O_EXCL, no link followed, locked); when it replaces a regular
  // file, with that file's owner and permission bits, else with the umask's. A target that is a
  // real folder, or a sibling that cannot be created, raises FileCreateError naming the target.
  // A caller that has just found nothing at the target says so (known_absent) and spares the
  // file a second look; should something stand there by the commit, it is replaced all the
  // same, only without handing its owner and permission bits on.
  explicit ExtractTargetFile(const std::string& target, bool known_absent = false);
  // Removes the sibling unless Commit put it in place.
  ~ExtractTargetFile() override;
  ExtractTargetFile(const ExtractTargetFile&) = delete;
  ExtractTargetFile& operator=(const ExtractTargetFile&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  // A file grown this way holds a hole where the system allows one.
  void SetSize(std::int64_t new_size) override;
  // From a file stream, inside the kernel where the system can.
  std::int64_t CopyFrom(Stream& source, std::int64_t count) override;

  // Stamp the open file; failures are ignored, as they are for every extracted file. The time
  // is applied at DOS resolution, like SetFileDateTime; the attributes as ChangeAttributes
  // applies them.
  void SetModifiedAt(DateTime value);
  void SetAttributes(std::uint32_t attributes);
  // Stamps the open file with the item's metadata: the owner when running as root and the
  // archive records one; the permission bits of its Unix mode exactly (never set-user-ID,
  // set-group-ID or sticky), else its attributes as SetAttributes applies them; its
  // modification time to the nanosecond the archive holds. Failures are ignored.
  void StampFromItem(const TAbArchiveItem& item) { Stamp(ExtractedFileStampOf(item)); }
  void Stamp(const ExtractedFileStamp& stamp);

  // The file's device and inode; nullopt when the system does not say.
  std::optional<ExtractedFileIdentity> Identity() const;

  // Closes the file and renames it onto the target, replacing whatever stands there (a file or
  // a link). Raises FileCreateError when that fails; the sibling is removed then.
  void Commit();

  // Gives the file another target before its commit, in the same folder (the name of a broken
  // entry's salvage). Whatever stands at the new target is replaced as Commit replaces.
  void Retarget(const std::string& target) { target_ = target; }

  // The sibling's name; empty while the file has none (until Commit links it).
  const std::string& TemporaryName() const { return temporary_name_; }
  // The path the file is to take.
  const std::string& Target() const { return target_; }

 private:
  void Discard();

  std::string target_;
  std::string temporary_name_;
  std::string unnamed_folder_;  // where the unnamed file is to get its name; empty when named
  int fd_ = -1;
  std::int64_t position_ = 0;  // the descriptor's offset; -1 when not known
  bool committed_ = false;
};

}  // namespace kovlin
