// One entry of an archive, as every archive kind sees it: stored name, sizes, CRC-32, DOS date
// and time, attributes, and the change that waits for the next write. Formats derive their own
// entry class and override the property operations to read and write their headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_types.h"
#include "archive/item_bytes.h"
#include "archive/unix_metadata.h"
#include "platform/clock.h"

namespace kovlin {

class TAbArchiveList;

class TAbArchiveItem {
 public:
  TAbArchiveItem() = default;
  virtual ~TAbArchiveItem() = default;
  TAbArchiveItem(const TAbArchiveItem&) = delete;
  TAbArchiveItem& operator=(const TAbArchiveItem&) = delete;

  // The properties a format may take from its own headers. The base reads and writes its fields.
  virtual std::int64_t PackedSize() const;
  virtual std::uint32_t Crc32() const;
  virtual std::uint32_t ExternalAttributes() const;
  virtual std::string StoredName() const;
  virtual bool IsFolder() const;  // base: false
  virtual bool IsEncrypted() const;
  virtual std::uint16_t DosDate() const;
  virtual std::uint16_t DosTime() const;
  // The attribute bits of the file on disk (platform/file_system.h): base 0x10 for a folder,
  // else 0.
  virtual std::uint32_t SystemAttributes() const;
  virtual std::int64_t UnpackedSize() const;
  virtual void SetPackedSize(std::int64_t value);
  virtual void SetCrc32(std::uint32_t value);
  virtual void SetExternalAttributes(std::uint32_t value);
  virtual void SetStoredName(const std::string& value);
  virtual void SetEncrypted(bool value);
  virtual void SetDosDate(std::uint16_t value);
  virtual void SetDosTime(std::uint16_t value);
  virtual void SetUnpackedSize(std::int64_t value);
  // Through DosDate and DosTime; raises ConversionError when they name no valid date and time.
  virtual DateTime ModifiedAt() const;
  // Calls SetDosTime with the low half of the DOS date-time, then SetDosDate with the high half,
  // so a format that overrides those two sees the change.
  virtual void SetModifiedAt(DateTime value);

  // --- Unix metadata (archive/unix_metadata.h) ---
  // Read-only views of the format's own headers; an item keeps no field of its own for them.

  // The file type and permission bits as st_mode holds them (kModeSymlink | 0777, kModeFolder |
  // 0755...); 0 when the archive holds none for the entry. Base: 0.
  virtual std::uint32_t UnixMode() const;
  // A symbolic link's target when the format keeps it in its header. Empty otherwise, also for
  // links whose target is their data (ZIP): extraction and listing read it from there and
  // decode it with DecodeLinkTarget.
  virtual std::string LinkTarget() const;
  // A link target read from the entry's data, as text: decoded as the entry's name is. Base:
  // the bytes as they are.
  virtual std::string DecodeLinkTarget(const std::string& raw) const;
  // The modification time: the exact one where the archive holds it, else the DOS date and
  // time taken as local time; nothing when neither names a valid time.
  virtual std::optional<UnixTimestamp> ModifiedUnixTime() const;
  // The owner as recorded. Base: none.
  virtual UnixOwner Owner() const;
  bool IsSymbolicLink() const { return IsSymbolicLinkMode(UnixMode()); }

  // Whether the stored name matches one pattern: "\" and "/" both separate folders, a drive in
  // the pattern is ignored, a folder item is matched without its trailing separator, letters
  // a-z match either case. A pattern without folders matches names in any folder.
  bool MatchesMask(std::string_view mask) const;
  // Whether any pattern of a ';'-separated list matches (parts trimmed of blanks); an empty list
  // matches nothing.
  bool MatchesMaskList(std::string_view masks) const;

  TAbArchiveAction Action() const { return action_; }
  void SetAction(TAbArchiveAction action) { action_ = action; }
  // The file on disk that belongs to the item: the source of an add, freshen or replace.
  std::string DiskPath() const {
    if (disk_path_is_name_) return StoredName();
    return disk_path_ ? *disk_path_ : std::string();
  }
  void SetDiskPath(std::string path) {
    disk_path_ = path.empty() ? nullptr : std::make_unique<std::string>(std::move(path));
    disk_path_is_name_ = false;
  }
  // A mark for callers; readers clear it, nothing in the engine reads it.
  bool Tagged() const { return tagged_; }
  void SetTagged(bool tagged) { tagged_ = tagged; }

  // The next item of the same hash bucket; kept by the list that owns the item.
  TAbArchiveItem* NextInBucket() const { return next_in_bucket_; }

 protected:
  // For an item read from an archive whose disk path is its stored name as it stands: the name
  // is not kept a second time (an archive of a million entries holds a million names).
  void UseNameAsDiskPath() {
    disk_path_.reset();
    disk_path_is_name_ = true;
  }
  // Before the stored name changes: the disk path keeps the name it had.
  void KeepDiskPathApart() {
    if (disk_path_is_name_) SetDiskPath(StoredName());
  }

  // The stored name as the base keeps it. Formats that keep the name in their own header
  // read it there; ZIP items view the name bytes of their record where the two are the same.
  std::string_view StoredNameView() const { return stored_name_.View(); }
  void SetStoredNameText(std::string_view name) { stored_name_.Assign(name); }
  // Views bytes that outlive the item (its list's arena).
  void ReferStoredName(std::uint8_t* bytes, std::size_t size) { stored_name_.Refer(bytes, size); }

  // The base fields. Formats that keep a property in their own header still use the 64-bit
  // sizes and the stored name here; ZIP items keep their central header's CRC-32, attributes
  // and DOS date and time here.
  std::int64_t packed_size_ = 0;
  std::int64_t unpacked_size_ = 0;
  std::uint32_t crc32_ = 0;
  std::uint32_t external_attributes_ = 0;
  std::uint16_t dos_time_ = 0;
  std::uint16_t dos_date_ = 0;
  bool encrypted_ = false;

 private:
  friend class TAbArchiveList;

  bool tagged_ = false;
  bool disk_path_is_name_ = false;
  TAbArchiveAction action_ = actNone;
  // Kept by an owning list: the bucket the item is filed in (so unlinking never depends on a
  // name that may have changed since), its entry index and the next item of the chain.
  std::uint16_t bucket_ = 0;
  std::uint32_t list_index_ = 0;
  TAbArchiveItem* next_in_bucket_ = nullptr;
  TAbItemBytes stored_name_;
  // Null while empty, and while the disk path is the stored name (as for every ZIP item read
  // from an archive).
  std::unique_ptr<std::string> disk_path_;
};

}  // namespace kovlin
