#include "zip/zip_item.h"

#include <algorithm>
#include <array>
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
#include "platform/exceptions.h"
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

TAbZipItem::TAbZipItem() = default;

TAbZipItem::~TAbZipItem() = default;

bool TAbZipItem::IsEncrypted() const { return (record_.bit_flags & kFlagEncrypted) != 0; }
bool TAbZipItem::IsUtf8() const { return (record_.bit_flags & kFlagUtf8) != 0; }
void TAbZipItem::SetUtf8(bool on) {
  record_.bit_flags = on ? static_cast<std::uint16_t>(record_.bit_flags | kFlagUtf8)
                         : static_cast<std::uint16_t>(record_.bit_flags & ~kFlagUtf8);
}

// A Unix file type in the high half outranks the DOS folder bit in the low half: writers that
// set both from one file agree, and where they disagree (a regular file with 0x10, as some
// writers leave it) the Unix type is the one the data bears out, as other readers take it.
// Without a Unix type the DOS bit or a trailing slash makes a folder.
bool TAbZipItem::IsFolder() const {
  const std::uint32_t type = (ExternalAttributes() >> 16) & kModeTypeMask;
  if (KnownUnixFileType(type)) return type == kModeFolder;
  if (ExternalAttributes() & kFolderAttribute) return true;
  const std::string_view name = StoredNameView();
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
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
  if (IsUtf8() || NameEncodingKind(raw) == NameEncoding::Utf8) return Utf8ToAnsiText(raw);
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
  RefreshZip64Field();
}

void TAbZipItem::SetUnpackedSize(std::int64_t value) {
  unpacked_size_ = value;
  RefreshZip64Field();
}

void TAbZipItem::SetDosDate(std::uint16_t value) {
  if (value != dos_date_) DropExactTimes();
  dos_date_ = value;
}
void TAbZipItem::SetDosTime(std::uint16_t value) {
  if (value != dos_time_) DropExactTimes();
  dos_time_ = value;
}

void TAbZipItem::DropExactTimes() {
  for (TAbExtraField* extra : {&CentralExtra(), local_extra_.get()}) {
    if (extra == nullptr) continue;
    extra->Delete(kExtendedTimestampExtraFieldId);
    extra->Delete(kNtfsExtraFieldId);
  }
}

void TAbZipItem::SetUnixMode(std::uint32_t mode) {
  external_attributes_ = (mode << 16) | (ExternalAttributes() & 0xFFFF);
  record_.version_made_by =
      static_cast<std::uint16_t>((kHostUnix << 8) | (record_.version_made_by & 0xFF));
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
  SetStoredNameText(value);
  EncodeName();
}

void TAbZipItem::SetRawName(std::string_view bytes) {
  // The name and the comment share one block; the comment stays as it was.
  std::string text(bytes);
  text += FileComment();
  record_.text.Assign(text);
  record_.name_length = static_cast<std::uint32_t>(bytes.size());
}

void TAbZipItem::EncodeName() {
  const std::string name(StoredNameView());
  const bool unix_entry = HostSystem() == kHostUnix && UnixMode() != 0;
  const std::uint16_t made_by = record_.version_made_by;
  SetUtf8(false);
  SetHostSystem(kHostMsDos);

  // The first form every character fits: DOS programs read the OEM page, Windows programs the
  // ANSI page; a best-fit form ("ş" as "s") beats UTF-8 for old readers, and the Unicode Path
  // sub-field below still carries the exact name for new ones.
  //
  // An entry followed by a data descriptor skips the code pages: Info-ZIP unzip 6.0 (as Debian
  // ships it) rejects every such entry whose name it takes from a Unicode Path sub-field as a
  // "possible zip bomb", but reads the same entry stored in UTF-8 with flag bit 11.
  const bool code_pages_allowed = (record_.bit_flags & kFlagDataDescriptor) == 0;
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
    SetRawName(attempt.bytes);
    if (choice.host != kHostMsDos) SetHostSystem(choice.host);
    encoded = true;
    break;
  }
  if (!encoded) {
    SetUtf8(true);
    SetRawName(AnsiToUtf8Text(name));
  }

  // Every name with a non-ASCII character carries a Unicode Path sub-field, even one stored in
  // UTF-8 with flag bit 11: Info-ZIP unzip 6.0 ignores that flag for entries whose host is
  // MS-DOS and shows their UTF-8 bytes as if they were OEM text, but it believes the sub-field.
  // Readers that honour the flag see the same name either way.
  TAbExtraField& extra = record_.extra;
  const std::string utf8 = AnsiToUtf8Text(name);
  // A name too long for the sub-field is too long for the header as well, which refuses it
  // when written; the sub-field is then simply left out.
  if (HasNonAscii(name) && utf8.size() + kUnicodePathHeaderLength <= kMaxVariablePartLength) {
    std::vector<std::uint8_t> data;
    LittleEndianWriter w(data);
    w.U8(kUnicodePathVersion);
    w.U32(TextCrc32(RawName()));
    w.Bytes(utf8);
    extra.Put(kUnicodePathExtraFieldId, data.data(), static_cast<std::uint16_t>(data.size()));
  } else {
    extra.Delete(kUnicodePathExtraFieldId);
  }
  extra.Delete(kNucxExtraFieldId);
  // The mode in the external attributes means what it means on Unix only with host 3.
  if (unix_entry) record_.version_made_by = made_by;
}

std::uint8_t TAbZipItem::Method() const {
  return static_cast<std::uint8_t>(record_.compression_method & 0xFF);
}

void TAbZipItem::SetMethod(std::uint8_t value) {
  record_.compression_method = value & 0x7F;  // methods are 0 to 127
  RefreshVersions();
}

std::uint16_t TAbZipItem::BitFlags() const { return record_.bit_flags; }

void TAbZipItem::SetBitFlags(std::uint16_t value) {
  const bool descriptor_added =
      (value & kFlagDataDescriptor) != 0 && (record_.bit_flags & kFlagDataDescriptor) == 0;
  record_.bit_flags = value;
  // A name in a code page that now gets a data descriptor moves to UTF-8 (see EncodeName).
  if (descriptor_added && !IsUtf8() && HasNonAscii(StoredNameView())) EncodeName();
  RefreshVersions();
}

std::uint8_t TAbZipItem::HostSystem() const {
  return static_cast<std::uint8_t>(record_.version_made_by >> 8);
}

void TAbZipItem::SetHostSystem(std::uint8_t value) {
  record_.version_made_by = static_cast<std::uint16_t>((value & 0x7F) << 8);
}

std::uint16_t TAbZipItem::VersionMadeBy() const { return record_.version_made_by; }
void TAbZipItem::SetVersionMadeBy(std::uint16_t value) { record_.version_made_by = value; }
std::uint16_t TAbZipItem::VersionNeeded() const { return record_.version_needed; }
void TAbZipItem::SetVersionNeeded(std::uint16_t value) { record_.version_needed = value; }
std::uint16_t TAbZipItem::InternalAttributes() const { return record_.internal_attributes; }
void TAbZipItem::SetInternalAttributes(std::uint16_t value) { record_.internal_attributes = value; }

void TAbZipItem::SetStartDisk(std::uint32_t value) {
  start_disk_ = value;
  RefreshZip64Field();
}

void TAbZipItem::SetLocalHeaderOffset(std::int64_t value) {
  // The limit belongs to the place the directory read found; an entry moved by a save is one
  // this program wrote, with nothing of another entry inside it.
  if (value != local_header_offset_) extent_limit_ = INT64_MAX;
  local_header_offset_ = value;
  RefreshZip64Field();
}

TAbExtraField& TAbZipItem::CentralExtra() { return record_.extra; }
const TAbExtraField& TAbZipItem::CentralExtra() const { return record_.extra; }
int TAbZipItem::ImplodeDictionary() const {
  return ImplodeDictionaryOf(record_.compression_method, record_.bit_flags);
}
int TAbZipItem::ImplodeTrees() const {
  return ImplodeTreesOf(record_.compression_method, record_.bit_flags);
}

void TAbZipItem::RefreshVersions() {
  std::uint16_t needed = kVersionDefault;
  if (CentralExtra().Has(kZip64ExtraFieldId)) {
    needed = kVersionZip64;
  } else if (IsFolder() || IsEncrypted() || Method() >= 7) {
    needed = kVersionDeflate;
  }
  if (Method() == kMethodAes) needed = std::max(needed, kVersionAes);
  record_.version_needed = needed;
  const auto low = std::max<std::uint16_t>(kVersionDeflate, needed);
  record_.version_made_by = static_cast<std::uint16_t>((record_.version_made_by & 0xFF00) | low);
}

void TAbZipItem::RefreshEscapes() {
  const std::int64_t escape = kZip32Escape;
  record_.escaped =
      static_cast<std::uint8_t>((packed_size_ >= escape ? kEscapedCompressedSize : 0) |
                                (unpacked_size_ >= escape ? kEscapedUncompressedSize : 0) |
                                (local_header_offset_ >= escape ? kEscapedOffset : 0) |
                                (start_disk_ >= kZip16Escape ? kEscapedStartDisk : 0));
}

// The 32-bit and 16-bit header fields are rewritten from the wide values here as well, not only
// by the setter that called: an archive read from another program may hold escapes for values
// that fit (some writers put every value in the Zip64 sub-field), and once the sub-field is
// rebuilt without them, an escape left in the header would point at a value no longer there.
void TAbZipItem::RefreshZip64Field() {
  RefreshEscapes();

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
  return DecodeNameOf(std::string(RawName()), BitFlags(), CentralExtra());
}

std::string TAbZipItem::DecodeNameOf(const std::string& raw, std::uint16_t flags,
                                     const TAbExtraField& extra) const {
  if ((flags & kFlagUtf8) != 0 || NameEncodingKind(raw) == NameEncoding::Utf8) {
    return Utf8ToAnsiText(raw);
  }
  if (auto name = UnicodePathName(extra, raw)) return *name;
  if (auto name = NucxName(extra)) return *name;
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
  PreviousEntry previous{std::move(record_),
                         std::move(local_extra_),
                         crc32_,
                         external_attributes_,
                         dos_time_,
                         dos_date_,
                         packed_size_,
                         unpacked_size_,
                         local_header_offset_,
                         start_disk_};
  record_ = Record();
  local_extra_.reset();
  crc32_ = 0;
  external_attributes_ = 0;
  dos_time_ = 0;
  dos_date_ = 0;
  // A comment is the user's note on the entry, not a property of its old content.
  record_.text.Assign(previous.record.text.View().substr(previous.record.name_length));
  packed_size_ = 0;
  unpacked_size_ = 0;
  // As NewZipItemForFile starts an entry; the compression sets the rest.
  SetMethod(kMethodDeflated);
  SetBitFlags(0);
  SetCrc32(0);
  SetStoredName(StoredName());
  SetStartDisk(previous.start_disk);
  SetLocalHeaderOffset(previous.local_header_offset);
  return previous;
}

void TAbZipItem::RestoreEntry(PreviousEntry previous) {
  record_ = std::move(previous.record);
  local_extra_ = std::move(previous.local_extra);
  crc32_ = previous.crc32;
  external_attributes_ = previous.external_attributes;
  dos_time_ = previous.dos_time;
  dos_date_ = previous.dos_date;
  packed_size_ = previous.packed_size;
  unpacked_size_ = previous.unpacked_size;
  local_header_offset_ = previous.local_header_offset;
  start_disk_ = previous.start_disk;
}

void TAbZipItem::LoadFromStream(Stream& stream, TAbItemArena* arena) {
  std::array<std::uint8_t, kCentralFileHeaderLength> bytes{};
  const bool fixed_complete =
      stream.Read(bytes.data(), kCentralFileHeaderLength) == kCentralFileHeaderLength;
  const ZipDirectoryFixedPart fixed = ZipDirectoryFixedPart::Parse(bytes);

  // The parts are read in their order in the record (name, extra block, comment) but kept as
  // the item keeps them: the name and the comment side by side, then the extra block. A part
  // that ends early leaves its record refused; a short fixed part leaves its lengths
  // meaningless, so nothing more is read then.
  const std::size_t name_length = fixed_complete ? fixed.name_length : 0;
  const std::size_t comment_length = fixed_complete ? fixed.comment_length : 0;
  const std::size_t extra_length = fixed_complete ? fixed.extra_length : 0;
  const std::size_t total = name_length + comment_length + extra_length;
  std::vector<std::uint8_t> own;
  std::uint8_t* parts = nullptr;
  if (arena != nullptr) {
    parts = arena->Allocate(total);
  } else {
    own.resize(total);
    parts = own.data();
  }
  const auto read = [&stream](std::uint8_t* to, std::size_t count) {
    return count == 0 ||
           stream.Read(to, static_cast<std::int64_t>(count)) == static_cast<std::int64_t>(count);
  };
  bool complete = fixed_complete && read(parts, name_length);
  if (fixed_complete) {
    // An extra block cut short is a read error of its own, as the block reads it.
    if (!read(parts + name_length + comment_length, extra_length))
      throw StreamError("Stream read error");
    complete = read(parts + name_length, comment_length) && complete;
  }
  if (fixed.signature != kCentralFileHeaderSignature || !complete) throw EAbZipInvalid();

  record_.name_length = static_cast<std::uint32_t>(name_length);
  std::uint8_t* extra = parts + name_length + comment_length;
  if (arena != nullptr) {
    record_.text.Refer(parts, name_length + comment_length);
    record_.extra.Refer(extra, static_cast<std::uint16_t>(extra_length));
  } else {
    record_.text.Assign(parts, name_length + comment_length);
    record_.extra.Load(std::span<const std::uint8_t>(extra, extra_length));
  }
  record_.version_made_by = fixed.version_made_by;
  record_.version_needed = fixed.version_needed;
  record_.bit_flags = fixed.bit_flags;
  record_.compression_method = fixed.compression_method;
  record_.internal_attributes = fixed.internal_file_attributes;
  crc32_ = fixed.crc32;
  external_attributes_ = fixed.external_file_attributes;
  dos_time_ = fixed.last_mod_file_time;
  dos_date_ = fixed.last_mod_file_date;

  // The name in memory: the very bytes of the record when decoding leaves them as they are, as
  // it does for most names, so that it is not kept twice.
  const std::string name = DecodeRawName();
  if (arena != nullptr && name == RawName()) {
    ReferStoredName(parts, name_length);
  } else {
    SetStoredNameText(name);
  }

  packed_size_ = fixed.compressed_size;
  unpacked_size_ = fixed.uncompressed_size;
  local_header_offset_ = fixed.relative_offset;
  start_disk_ = fixed.disk_number_start;

  // The Zip64 sub-field holds, in this order, only the values whose header field is escaped.
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (CentralExtra().Get(kZip64ExtraFieldId, data, size)) {
    LittleEndianReader r(std::span<const std::uint8_t>(data, size));
    if (fixed.uncompressed_size == kZip32Escape) unpacked_size_ = ReadZip64Value(r);
    if (fixed.compressed_size == kZip32Escape) packed_size_ = ReadZip64Value(r);
    if (fixed.relative_offset == kZip32Escape) local_header_offset_ = ReadZip64Value(r);
    if (fixed.disk_number_start == kZip16Escape) start_disk_ = r.U32();
  }
  // Which fields hold the escape, as read: some writers escape values that would fit.
  record_.escaped = static_cast<std::uint8_t>(
      (fixed.compressed_size == kZip32Escape ? kEscapedCompressedSize : 0) |
      (fixed.uncompressed_size == kZip32Escape ? kEscapedUncompressedSize : 0) |
      (fixed.relative_offset == kZip32Escape ? kEscapedOffset : 0) |
      (fixed.disk_number_start == kZip16Escape ? kEscapedStartDisk : 0));

  // Most names hold no "\\": their disk path is the name itself, not kept twice.
  if (name.find('\\') == std::string::npos) {
    UseNameAsDiskPath();
  } else {
    std::string disk_path = name;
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
  local.SetFileName(std::string(RawName()));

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

ZipDirectoryFixedPart TAbZipItem::FixedPart() const {
  ZipDirectoryFixedPart fixed;
  fixed.signature = kCentralFileHeaderSignature;
  fixed.version_made_by = record_.version_made_by;
  fixed.version_needed = record_.version_needed;
  fixed.bit_flags = record_.bit_flags;
  fixed.compression_method = record_.compression_method;
  fixed.last_mod_file_time = dos_time_;
  fixed.last_mod_file_date = dos_date_;
  fixed.crc32 = crc32_;
  // A field holds its wide value whenever it does not hold the escape (RefreshEscapes).
  const auto field32 = [this](std::uint8_t bit, std::int64_t value) {
    return (record_.escaped & bit) != 0 ? kZip32Escape : static_cast<std::uint32_t>(value);
  };
  fixed.compressed_size = field32(kEscapedCompressedSize, packed_size_);
  fixed.uncompressed_size = field32(kEscapedUncompressedSize, unpacked_size_);
  fixed.relative_offset = field32(kEscapedOffset, local_header_offset_);
  fixed.disk_number_start = (record_.escaped & kEscapedStartDisk) != 0
                                ? kZip16Escape
                                : static_cast<std::uint16_t>(start_disk_);
  fixed.internal_file_attributes = record_.internal_attributes;
  fixed.external_file_attributes = external_attributes_;
  return fixed;
}

TAbZipDirectoryFileHeader TAbZipItem::DirectoryHeader() const {
  return TAbZipDirectoryFileHeader(FixedPart(), std::string(RawName()), CentralExtra().Bytes(),
                                   std::string(FileComment()));
}

void TAbZipItem::AppendDirectoryEntry(std::vector<std::uint8_t>& out) const {
  const auto bytes = [](std::string_view text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
  };
  FixedPart().AppendRecord(out, bytes(RawName()), CentralExtra().Bytes(), bytes(FileComment()));
}

void TAbZipItem::WriteDirectoryEntry(Stream& stream) const {
  std::vector<std::uint8_t> record;
  AppendDirectoryEntry(record);
  stream.WriteBuffer(record.data(), static_cast<std::int64_t>(record.size()));
}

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
