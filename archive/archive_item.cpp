/*
 * Base storage for an archive entry's properties: each getter and setter reads or writes one
 * field, and derived formats override them to use their own headers. Derived values (modification
 * time, folder attribute) go through the virtual accessors, so an override is seen by them too.
 * Mask matching turns the stored name into backslash form before comparing it with a pattern.
 */
#include "archive/archive_item.h"

#include <algorithm>

#include "archive/utils/date_time.h"
#include "archive/utils/paths.h"
#include "archive/utils/wildcard.h"
#include "platform/file_system.h"

namespace kovlin {

std::int64_t TAbArchiveItem::PackedSize() const { return packed_size_; }
std::uint32_t TAbArchiveItem::Crc32() const { return crc32_; }
std::uint32_t TAbArchiveItem::ExternalAttributes() const { return external_attributes_; }
std::string TAbArchiveItem::StoredName() const { return stored_name_.Text(); }
bool TAbArchiveItem::IsFolder() const { return false; }
bool TAbArchiveItem::IsEncrypted() const { return encrypted_; }
std::uint16_t TAbArchiveItem::DosDate() const { return dos_date_; }
std::uint16_t TAbArchiveItem::DosTime() const { return dos_time_; }
// IsFolder is called virtually, so a format that overrides only IsFolder still gets kAttrFolder
// here.
std::uint32_t TAbArchiveItem::SystemAttributes() const { return IsFolder() ? kAttrFolder : 0; }
std::int64_t TAbArchiveItem::UnpackedSize() const { return unpacked_size_; }

void TAbArchiveItem::SetPackedSize(std::int64_t value) { packed_size_ = value; }
void TAbArchiveItem::SetCrc32(std::uint32_t value) { crc32_ = value; }
void TAbArchiveItem::SetExternalAttributes(std::uint32_t value) { external_attributes_ = value; }
void TAbArchiveItem::SetStoredName(const std::string& value) {
  // This must run before the assignment: while the disk path is the name itself, changing the name
  // first would make DiskPath follow the new name.
  KeepDiskPathApart();
  stored_name_.Assign(value);
}
void TAbArchiveItem::SetEncrypted(bool value) { encrypted_ = value; }
void TAbArchiveItem::SetDosDate(std::uint16_t value) { dos_date_ = value; }
void TAbArchiveItem::SetDosTime(std::uint16_t value) { dos_time_ = value; }
void TAbArchiveItem::SetUnpackedSize(std::int64_t value) { unpacked_size_ = value; }

DateTime TAbArchiveItem::ModifiedAt() const { return DosToDateTime(DosDate(), DosTime()); }

void TAbArchiveItem::SetModifiedAt(DateTime value) {
  // The date sits in the high half and the time in the low half: a packed 0x12345678 gives time
  // 0x5678 and date 0x1234.
  const std::uint32_t dos = DateTimeToDos(value);
  SetDosTime(static_cast<std::uint16_t>(dos & 0xFFFF));
  SetDosDate(static_cast<std::uint16_t>(dos >> 16));
}

std::uint32_t TAbArchiveItem::UnixMode() const { return 0; }
std::string TAbArchiveItem::LinkTarget() const { return {}; }
std::string TAbArchiveItem::DecodeLinkTarget(const std::string& raw) const { return raw; }
std::optional<UnixTimestamp> TAbArchiveItem::ModifiedUnixTime() const {
  return UnixTimeOfDos(DosDate(), DosTime());
}
UnixOwner TAbArchiveItem::Owner() const { return {}; }

bool TAbArchiveItem::MatchesMask(std::string_view mask) const {
  // The drive of the mask is dropped: stored names never carry one.
  const std::string pattern = StripDrive(std::string(mask));
  std::string name = ToBackslashes(StoredName());
  // A folder's trailing separator is dropped, so a stored "docs\" is matched by the mask "docs".
  if (IsFolder() && !name.empty() && name.back() == '\\') name.pop_back();
  // A name without a character is still an item: a mask for every item takes it, so that an
  // extraction reports it instead of passing it by in silence.
  if (name.empty()) return pattern == "*" || pattern == "*.*";
  return FileMaskMatch(name, pattern);
}

bool TAbArchiveItem::MatchesMaskList(std::string_view masks) const {
  // Patterns are tried in list order and the first match ends the loop.
  for (std::string_view mask : SplitMaskList(masks)) {
    if (MatchesMask(mask)) return true;
  }
  return false;
}

}  // namespace kovlin
