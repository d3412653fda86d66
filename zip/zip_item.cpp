#include "zip/zip_item.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_paths.h"
#include "archive/errors.h"
#include "archive/name_charsets.h"
#include "archive/unix_metadata.h"
#include "archive/utils/attributes.h"
#include "archive/utils/short_path.h"
#include "deflate/crc32.h"
#include "platform/code_pages.h"
#include "platform/file_system.h"
#include "platform/little_endian.h"
#include "zip/aes_field.h"

namespace kovlin {
namespace {

constexpr std::uint32_t kFolderAttribute = 0x10;
// External attributes above this carry a Unix mode in their high 16 bits.
constexpr std::uint32_t kMaxDosAttributes = 0x1FFFF;

std::uint32_t TextCrc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return ~crc;
}

bool HasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

std::uint32_t Cap32(std::int64_t value) {
  return value >= static_cast<std::int64_t>(kZip32Escape) ? kZip32Escape
                                                          : static_cast<std::uint32_t>(value);
}

// The name in the Unicode Path sub-field, when it is there, well formed and made for exactly
// these name bytes: an archiver that renamed the entry without updating the sub-field leaves a
// CRC-32 that no longer matches, and the stale name must not win.
std::optional<std::string> UnicodePathName(const TAbExtraField& extra, std::string_view raw_name) {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (!extra.Get(kUnicodePathExtraFieldId, data, size) || size <= 6) return std::nullopt;
  LittleEndianReader r(std::span<const std::uint8_t>(data, size));
  if (r.U8() != kUnicodePathVersion) return std::nullopt;
  if (r.U32() != TextCrc32(raw_name)) return std::nullopt;
  return Utf8ToAnsiText(r.String(r.Remaining()));
}

// The name in the UTF-16 sub-field tagged "NUCX", when its size agrees with its count.
std::optional<std::string> NucxName(const TAbExtraField& extra) {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (!extra.Get(kNucxExtraFieldId, data, size) || size <= 10) return std::nullopt;
  LittleEndianReader r(std::span<const std::uint8_t>(data, size));
  if (r.U32() != kNucxTag) return std::nullopt;
  const std::uint32_t count = r.U32();
  if (std::uint64_t{size} != std::uint64_t{count} * 2 + kNucxHeaderLength) return std::nullopt;
  std::u16string text;
  text.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(r.U16()));
  return Utf16ToUtf8(text);
}

bool KnownUnixFileType(std::uint32_t type) {
  switch (type) {
    case kModeFifo:
    case kModeCharDevice:
    case kModeFolder:
    case kModeBlockDevice:
    case kModeRegular:
    case kModeSymlink:
    case kModeSocket:
      return true;
    default:
      return false;
  }
}

// The modification time of an extended timestamp sub-field: its flags byte, then the times its
// flags name, modification first. A central record may hold the flags of its local twin with
// fewer times after them, so the data's length decides, not the flags alone.
std::optional<UnixTimestamp> ExtendedModifiedTime(const TAbExtraField& extra) {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (!extra.Get(kExtendedTimestampExtraFieldId, data, size)) return std::nullopt;
  if (size < kExtendedTimestampFlagsLength + 4) return std::nullopt;
  LittleEndianReader r(std::span<const std::uint8_t>(data, size));
  if ((r.U8() & kExtendedTimestampModified) == 0) return std::nullopt;
  // Unsigned, as most readers take it: it reaches 2106 instead of stopping at 2038.
  return UnixTimestamp{static_cast<std::int64_t>(r.U32()), 0};
}

// The modification time of an NTFS sub-field: 4 reserved bytes, then tagged attributes; tag 1
// holds the modification, access and creation times as FILETIMEs.
std::optional<UnixTimestamp> NtfsModifiedTime(const TAbExtraField& extra) {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (!extra.Get(kNtfsExtraFieldId, data, size) || size < 4) return std::nullopt;
  LittleEndianReader r(std::span<const std::uint8_t>(data, size));
  r.Skip(4);
  while (r.Remaining() >= 4) {
    const std::uint16_t tag = r.U16();
    const std::uint16_t length = r.U16();
    if (length > r.Remaining()) return std::nullopt;
    if (tag == kNtfsTimesTag && length >= kNtfsTimesLength) {
      const std::uint64_t modified = r.U64();
      if (modified == 0) return std::nullopt;
      return UnixTimeOfFileTime(modified);
    }
    r.Skip(length);
  }
  return std::nullopt;
}

// A value from the Zip64 sub-field. Sizes and offsets are signed 64-bit in memory; a value with
// the top bit set names no real position and would turn negative, so the entry is refused.
std::int64_t ReadZip64Value(LittleEndianReader& r) {
  const std::uint64_t value = r.U64();
  if (value > static_cast<std::uint64_t>(INT64_MAX)) throw EAbZipInvalid();
  return static_cast<std::int64_t>(value);
}

}  // namespace

TAbZipItem::TAbZipItem() : header_(std::make_unique<TAbZipDirectoryFileHeader>()) {}

TAbZipItem::~TAbZipItem() = default;

std::uint32_t TAbZipItem::Crc32() const { return header_->Crc32(); }
std::uint32_t TAbZipItem::ExternalAttributes() const { return header_->ExternalFileAttributes(); }
bool TAbZipItem::IsEncrypted() const { return header_->IsEncrypted(); }
std::uint16_t TAbZipItem::DosDate() const { return header_->LastModFileDate(); }
std::uint16_t TAbZipItem::DosTime() const { return header_->LastModFileTime(); }

bool TAbZipItem::IsFolder() const {
  if (ExternalAttributes() & kFolderAttribute) return true;
  return !stored_name_.empty() && (stored_name_.back() == '/' || stored_name_.back() == '\\');
}

std::uint32_t TAbZipItem::SystemAttributes() const {
  const std::uint32_t attributes = ExternalAttributes();
  if (HostSystem() == kHostUnix || attributes > kMaxDosAttributes) {
    return UnixModeToAttributes(attributes >> 16);
  }
  return attributes & 0xFF;
}

std::uint32_t TAbZipItem::UnixMode() const {
  const std::uint32_t mode = ExternalAttributes() >> 16;
  const std::uint32_t type = mode & kModeTypeMask;
  // Another host's high bits count only when they hold a file type a Unix mode has: some
  // writers leave other values there.
  if (HostSystem() != kHostUnix && !KnownUnixFileType(type)) return 0;
  // No permission bits at all is a writer that stored none, not a file nobody may read.
  if ((mode & kPermissionBits) == 0) return 0;
  if (type == 0) return mode | (IsFolder() ? kModeFolder : kModeRegular);
  return mode;
}

std::string TAbZipItem::DecodeLinkTarget(const std::string& raw) const {
  // A link's data is text of the same writer as its name, in the same code.
  if (header_->IsUtf8() || NameEncodingKind(raw) == NameEncoding::Utf8) return Utf8ToAnsiText(raw);
  return DecodeFromNameCodePage(raw);
}

std::optional<UnixTimestamp> TAbZipItem::ModifiedUnixTime() const {
  // The NTFS field holds 100-nanosecond steps, the extended timestamp whole seconds: the finer
  // one wins, and either wins over the local DOS time, whose zone the archive does not record.
  if (auto exact = NtfsModifiedTime(CentralExtra())) return exact;
  if (auto exact = ExtendedModifiedTime(CentralExtra())) return exact;
  return TAbArchiveItem::ModifiedUnixTime();
}

void TAbZipItem::SetPackedSize(std::int64_t value) {
  packed_size_ = value;
  header_->SetCompressedSize(Cap32(value));
  RefreshZip64Field();
}

void TAbZipItem::SetUnpackedSize(std::int64_t value) {
  unpacked_size_ = value;
  header_->SetUncompressedSize(Cap32(value));
  RefreshZip64Field();
}

void TAbZipItem::SetCrc32(std::uint32_t value) { header_->SetCrc32(value); }
void TAbZipItem::SetExternalAttributes(std::uint32_t value) {
  header_->SetExternalFileAttributes(value);
}
void TAbZipItem::SetDosDate(std::uint16_t value) {
  if (value != header_->LastModFileDate()) DropExactTimes();
  header_->SetLastModFileDate(value);
}
void TAbZipItem::SetDosTime(std::uint16_t value) {
  if (value != header_->LastModFileTime()) DropExactTimes();
  header_->SetLastModFileTime(value);
}

void TAbZipItem::DropExactTimes() {
  for (TAbExtraField* extra : {&CentralExtra(), local_extra_.get()}) {
    if (extra == nullptr) continue;
    extra->Delete(kExtendedTimestampExtraFieldId);
    extra->Delete(kNtfsExtraFieldId);
  }
}

void TAbZipItem::SetUnixMode(std::uint32_t mode) {
  header_->SetExternalFileAttributes((mode << 16) | (ExternalAttributes() & 0xFFFF));
  header_->SetVersionMadeBy(
      static_cast<std::uint16_t>((kHostUnix << 8) | (header_->VersionMadeBy() & 0xFF)));
}

void TAbZipItem::SetExtendedModifiedTime(std::int64_t unix_seconds) {
  TAbExtraField& extra = CentralExtra();
  if (unix_seconds < 0 || unix_seconds > static_cast<std::int64_t>(UINT32_MAX)) {
    extra.Delete(kExtendedTimestampExtraFieldId);
    return;
  }
  std::vector<std::uint8_t> data;
  LittleEndianWriter w(data);
  w.U8(kExtendedTimestampModified);
  w.U32(static_cast<std::uint32_t>(unix_seconds));
  extra.Put(kExtendedTimestampExtraFieldId, data.data(), static_cast<std::uint16_t>(data.size()));
}

TAbExtraField& TAbZipItem::LocalExtra() {
  if (!local_extra_) local_extra_ = std::make_unique<TAbExtraField>();
  return *local_extra_;
}

const TAbExtraField& TAbZipItem::LocalExtra() const {
  static const TAbExtraField kNone;
  return local_extra_ ? *local_extra_ : kNone;
}

void TAbZipItem::SetStoredName(const std::string& value) {
  KeepDiskPathApart();
  stored_name_ = value;
  EncodeName();
}

void TAbZipItem::EncodeName() {
  const std::string& name = stored_name_;
  const bool unix_entry = HostSystem() == kHostUnix && UnixMode() != 0;
  const std::uint16_t made_by = header_->VersionMadeBy();
  header_->SetUtf8(false);
  SetHostSystem(kHostMsDos);

  // The first form every character fits: DOS programs read the OEM page, Windows programs the
  // ANSI page; a best-fit form ("ş" as "s") beats UTF-8 for old readers, and the Unicode Path
  // sub-field below still carries the exact name for new ones.
  //
  // An entry followed by a data descriptor skips the code pages: Info-ZIP unzip 6.0 (as Debian
  // ships it) rejects every such entry whose name it takes from a Unicode Path sub-field as a
  // "possible zip bomb", but reads the same entry stored in UTF-8 with flag bit 11.
  const bool code_pages_allowed = (header_->BitFlags() & kFlagDataDescriptor) == 0;
  const int oem = OemCodePage();
  const int ansi = AnsiCodePage();
  struct Choice {
    int code_page;
    bool best_fit;
    std::uint8_t host;
  };
  const Choice choices[] = {{oem, false, kHostMsDos},
                            {ansi, false, kHostWindows},
                            {oem, true, kHostMsDos},
                            {ansi, true, kHostWindows}};
  bool encoded = false;
  for (const Choice& choice : choices) {
    if (choice.host == kHostWindows && ansi == oem) continue;
    EncodedText attempt = TryEncodeName(name, choice.code_page, choice.best_fit);
    if (!attempt.success) continue;
    if (!code_pages_allowed && attempt.bytes != name) continue;
    header_->SetFileName(std::move(attempt.bytes));
    if (choice.host != kHostMsDos) SetHostSystem(choice.host);
    encoded = true;
    break;
  }
  if (!encoded) {
    header_->SetUtf8(true);
    header_->SetFileName(AnsiToUtf8Text(name));
  }

  // Every name with a non-ASCII character carries a Unicode Path sub-field, even one stored in
  // UTF-8 with flag bit 11: Info-ZIP unzip 6.0 ignores that flag for entries whose host is
  // MS-DOS and shows their UTF-8 bytes as if they were OEM text, but it believes the sub-field.
  // Readers that honour the flag see the same name either way.
  TAbExtraField& extra = header_->ExtraField();
  const std::string utf8 = AnsiToUtf8Text(name);
  // A name too long for the sub-field is too long for the header as well, which refuses it
  // when written; the sub-field is then simply left out.
  if (HasNonAscii(name) && utf8.size() + kUnicodePathHeaderLength <= kMaxVariablePartLength) {
    std::vector<std::uint8_t> data;
    LittleEndianWriter w(data);
    w.U8(kUnicodePathVersion);
    w.U32(TextCrc32(header_->FileName()));
    w.Bytes(utf8);
    extra.Put(kUnicodePathExtraFieldId, data.data(), static_cast<std::uint16_t>(data.size()));
  } else {
    extra.Delete(kUnicodePathExtraFieldId);
  }
  extra.Delete(kNucxExtraFieldId);
  // The mode in the external attributes means what it means on Unix only with host 3.
  if (unix_entry) header_->SetVersionMadeBy(made_by);
}

std::uint8_t TAbZipItem::Method() const { return header_->Method(); }

void TAbZipItem::SetMethod(std::uint8_t value) {
  header_->SetMethod(value);
  RefreshVersions();
}

std::uint16_t TAbZipItem::BitFlags() const { return header_->BitFlags(); }

void TAbZipItem::SetBitFlags(std::uint16_t value) {
  const bool descriptor_added =
      (value & kFlagDataDescriptor) != 0 && (header_->BitFlags() & kFlagDataDescriptor) == 0;
  header_->SetBitFlags(value);
  // A name in a code page that now gets a data descriptor moves to UTF-8 (see EncodeName).
  if (descriptor_added && !header_->IsUtf8() && HasNonAscii(stored_name_)) EncodeName();
  RefreshVersions();
}

std::uint8_t TAbZipItem::HostSystem() const {
  return static_cast<std::uint8_t>(header_->VersionMadeBy() >> 8);
}

void TAbZipItem::SetHostSystem(std::uint8_t value) {
  header_->SetVersionMadeBy(static_cast<std::uint16_t>((value & 0x7F) << 8));
}

std::uint16_t TAbZipItem::VersionMadeBy() const { return header_->VersionMadeBy(); }
void TAbZipItem::SetVersionMadeBy(std::uint16_t value) { header_->SetVersionMadeBy(value); }
std::uint16_t TAbZipItem::VersionNeeded() const { return header_->VersionNeeded(); }
void TAbZipItem::SetVersionNeeded(std::uint16_t value) { header_->SetVersionNeeded(value); }
std::uint16_t TAbZipItem::InternalAttributes() const { return header_->InternalFileAttributes(); }
void TAbZipItem::SetInternalAttributes(std::uint16_t value) {
  header_->SetInternalFileAttributes(value);
}

void TAbZipItem::SetStartDisk(std::uint32_t value) {
  start_disk_ = value;
  header_->SetDiskNumberStart(
      static_cast<std::uint16_t>(std::min<std::uint32_t>(value, kZip16Escape)));
  RefreshZip64Field();
}

void TAbZipItem::SetLocalHeaderOffset(std::int64_t value) {
  // The limit belongs to the place the directory read found; an entry moved by a save is one
  // this program wrote, with nothing of another entry inside it.
  if (value != local_header_offset_) extent_limit_ = INT64_MAX;
  local_header_offset_ = value;
  header_->SetRelativeOffset(Cap32(value));
  RefreshZip64Field();
}

const std::string& TAbZipItem::RawName() const { return header_->FileName(); }
const std::string& TAbZipItem::FileComment() const { return header_->FileComment(); }
TAbExtraField& TAbZipItem::CentralExtra() { return header_->ExtraField(); }
const TAbExtraField& TAbZipItem::CentralExtra() const { return header_->ExtraField(); }
int TAbZipItem::ImplodeDictionary() const { return header_->ImplodeDictionary(); }
int TAbZipItem::ImplodeTrees() const { return header_->ImplodeTrees(); }

void TAbZipItem::RefreshVersions() {
  std::uint16_t needed = kVersionDefault;
  if (CentralExtra().Has(kZip64ExtraFieldId)) {
    needed = kVersionZip64;
  } else if (IsFolder() || IsEncrypted() || Method() >= 7) {
    needed = kVersionDeflate;
  }
  if (Method() == kMethodAes) needed = std::max(needed, kVersionAes);
  header_->SetVersionNeeded(needed);
  const auto low = std::max<std::uint16_t>(kVersionDeflate, needed);
  header_->SetVersionMadeBy(static_cast<std::uint16_t>((header_->VersionMadeBy() & 0xFF00) | low));
}

// The 32-bit and 16-bit header fields are rewritten from the wide values here as well, not only
// by the setter that called: an archive read from another program may hold escapes for values
// that fit (some writers put every value in the Zip64 sub-field), and once the sub-field is
// rebuilt without them, an escape left in the header would point at a value no longer there.
void TAbZipItem::RefreshZip64Field() {
  header_->SetUncompressedSize(Cap32(unpacked_size_));
  header_->SetCompressedSize(Cap32(packed_size_));
  header_->SetRelativeOffset(Cap32(local_header_offset_));
  header_->SetDiskNumberStart(
      static_cast<std::uint16_t>(std::min<std::uint32_t>(start_disk_, kZip16Escape)));

  std::vector<std::uint8_t> data;
  LittleEndianWriter w(data);
  if (unpacked_size_ >= static_cast<std::int64_t>(kZip32Escape))
    w.U64(static_cast<std::uint64_t>(unpacked_size_));
  if (packed_size_ >= static_cast<std::int64_t>(kZip32Escape))
    w.U64(static_cast<std::uint64_t>(packed_size_));
  if (local_header_offset_ >= static_cast<std::int64_t>(kZip32Escape)) {
    w.U64(static_cast<std::uint64_t>(local_header_offset_));
  }
  if (start_disk_ >= kZip16Escape) w.U32(start_disk_);

  TAbExtraField& extra = CentralExtra();
  const bool had = extra.Has(kZip64ExtraFieldId);
  if (!data.empty()) {
    extra.Put(kZip64ExtraFieldId, data.data(), static_cast<std::uint16_t>(data.size()));
  } else {
    extra.Delete(kZip64ExtraFieldId);
  }
  if (had != extra.Has(kZip64ExtraFieldId)) RefreshVersions();
}

std::string TAbZipItem::DecodeRawName() const {
  const std::string& raw = RawName();
  if (header_->IsUtf8() || NameEncodingKind(raw) == NameEncoding::Utf8) return Utf8ToAnsiText(raw);
  if (auto name = UnicodePathName(CentralExtra(), raw)) return *name;
  if (auto name = NucxName(CentralExtra())) return *name;
  return DecodeFromNameCodePage(raw);
}

std::string TAbZipItem::DecodeFromNameCodePage(const std::string& raw) const {
  // The bytes as they are means: in the ANSI code page.
  const int ansi = AnsiCodePage();
  const int oem = OemCodePage();
  if (ansi == oem) return DecodeFromCodePage(raw, ansi);
  if (HostSystem() != kHostMsDos && !LooksLikeOemName(raw, oem))
    return DecodeFromCodePage(raw, ansi);
  return DecodeFromCodePage(raw, oem);
}

TAbZipItem::PreviousEntry TAbZipItem::StartAfresh() {
  PreviousEntry previous{std::move(header_), std::move(local_extra_), packed_size_,
                         unpacked_size_,     local_header_offset_,    start_disk_};
  header_ = std::make_unique<TAbZipDirectoryFileHeader>();
  local_extra_.reset();
  // A comment is the user's note on the entry, not a property of its old content.
  header_->SetFileComment(previous.header->FileComment());
  packed_size_ = 0;
  unpacked_size_ = 0;
  // As NewZipItemForFile starts an entry; the compression sets the rest.
  SetMethod(kMethodDeflated);
  SetBitFlags(0);
  SetCrc32(0);
  SetStoredName(stored_name_);
  SetStartDisk(previous.start_disk);
  SetLocalHeaderOffset(previous.local_header_offset);
  return previous;
}

void TAbZipItem::RestoreEntry(PreviousEntry previous) {
  header_ = std::move(previous.header);
  local_extra_ = std::move(previous.local_extra);
  packed_size_ = previous.packed_size;
  unpacked_size_ = previous.unpacked_size;
  local_header_offset_ = previous.local_header_offset;
  start_disk_ = previous.start_disk;
}

void TAbZipItem::LoadFromStream(Stream& stream) {
  header_->LoadFromStream(stream);
  stored_name_ = DecodeRawName();

  packed_size_ = header_->CompressedSize();
  unpacked_size_ = header_->UncompressedSize();
  local_header_offset_ = header_->RelativeOffset();
  start_disk_ = header_->DiskNumberStart();

  // The Zip64 sub-field holds, in this order, only the values whose header field is escaped.
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (CentralExtra().Get(kZip64ExtraFieldId, data, size)) {
    LittleEndianReader r(std::span<const std::uint8_t>(data, size));
    if (header_->UncompressedSize() == kZip32Escape) unpacked_size_ = ReadZip64Value(r);
    if (header_->CompressedSize() == kZip32Escape) packed_size_ = ReadZip64Value(r);
    if (header_->RelativeOffset() == kZip32Escape) local_header_offset_ = ReadZip64Value(r);
    if (header_->DiskNumberStart() == kZip16Escape) start_disk_ = r.U32();
  }

  // Most names hold no "\\": their disk path is the name itself, not kept twice.
  if (stored_name_.find('\\') == std::string::npos) {
    UseNameAsDiskPath();
  } else {
    std::string disk_path = stored_name_;
    std::replace(disk_path.begin(), disk_path.end(), '\\', '/');
    SetDiskPath(std::move(disk_path));
  }
  SetAction(actNone);
  SetTagged(false);
}

void TAbZipItem::WriteLocalHeader(Stream& stream) const {
  TAbZipLocalFileHeader local;
  local.SetVersionNeeded(VersionNeeded());
  local.SetBitFlags(BitFlags());
  local.SetMethod(Method());
  local.SetLastModFileTime(DosTime());
  local.SetLastModFileDate(DosDate());
  local.SetCrc32(Crc32());
  local.SetFileName(RawName());

  TAbExtraField& extra = local.ExtraField();
  extra.Assign(LocalExtra());
  extra.CopyFieldFrom(CentralExtra(), kUnicodePathExtraFieldId);
  extra.CopyFieldFrom(CentralExtra(), kNucxExtraFieldId);
  // Ours is the same in both headers; a local header of another writer keeps its own.
  if (!extra.Has(kExtendedTimestampExtraFieldId))
    extra.CopyFieldFrom(CentralExtra(), kExtendedTimestampExtraFieldId);

  const std::int64_t escape = kZip32Escape;
  if (packed_size_ >= escape || unpacked_size_ >= escape) {
    local.SetCompressedSize(kZip32Escape);
    local.SetUncompressedSize(kZip32Escape);
    std::vector<std::uint8_t> data;
    LittleEndianWriter w(data);
    w.U64(static_cast<std::uint64_t>(unpacked_size_));
    w.U64(static_cast<std::uint64_t>(packed_size_));
    extra.Put(kZip64ExtraFieldId, data.data(), kZip64LocalExtraLength);
  } else {
    local.SetCompressedSize(static_cast<std::uint32_t>(packed_size_));
    local.SetUncompressedSize(static_cast<std::uint32_t>(unpacked_size_));
    extra.Delete(kZip64ExtraFieldId);
  }
  local.SaveToStream(stream);
}

void TAbZipItem::WriteDirectoryEntry(Stream& stream) const { header_->SaveToStream(stream); }

void TAbZipItem::WriteDataDescriptor(Stream& stream) const {
  TAbZipDataDescriptor descriptor;
  descriptor.SetCrc32(Crc32());
  descriptor.SetCompressedSize(static_cast<std::uint64_t>(packed_size_));
  descriptor.SetUncompressedSize(static_cast<std::uint64_t>(unpacked_size_));
  descriptor.SaveToStream(stream);
}

std::string ZipStoredNameFor(const std::string& path, bool dos_mode,
                             const std::string& base_directory, TAbStoreOptions options) {
  std::string name = path;
  if (dos_mode) {
    if (!base_directory.empty() && DiskPathKind(name) != kPathAbsolute) {
      name = JoinDiskPath(base_directory, name);
    }
    name = ShortPathOf(name);
  }
  name = StripDiskDrive(name);
  if (name.size() > 1 && name.front() == '/') name.erase(0, 1);
  if (options.Has(soStripPath)) {
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
  }
  if (options.Has(soRemoveDots)) {
    while (name.compare(0, 3, "../") == 0) name.erase(0, 3);
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::unique_ptr<TAbZipItem> NewZipItemForFile(const std::string& path,
                                              const std::string& stored_name) {
  auto item = std::make_unique<TAbZipItem>();
  item->SetMethod(kMethodDeflated);
  item->SetBitFlags(0);
  item->SetPackedSize(0);
  item->SetCrc32(0);
  item->SetDiskPath(ExpandPath(path));
  item->SetStoredName(stored_name);
  item->SetLocalHeaderOffset(0);
  return item;
}

}  // namespace kovlin
