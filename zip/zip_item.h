// One ZIP entry. Its central directory header is the authority for almost every property:
// reading one reads the header, setting one writes it. The item keeps the header's fields
// itself (no header object per entry): the CRC-32, attributes and DOS date and time in the
// base's fields, the rest here; of the 16- and 32-bit fields that a Zip64 sub-field may widen,
// only whether each holds the escape, beside the wide values. The name, comment and extra
// block of an entry read with its archive's directory are views of the item list's arena; a
// change gives the item copies of its own. The item adds the extra block of its local header,
// and its own rules for three things: how its name is encoded into bytes and decoded from
// them, which versions it claims, and when it carries a Zip64 sub-field.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive_item.h"
#include "archive/archive_types.h"
#include "archive/extra_field.h"
#include "archive/item_arena.h"
#include "archive/item_bytes.h"
#include "platform/stream.h"
#include "zip/zip_records.h"

namespace kovlin {

class TAbZipItem : public TAbArchiveItem {
 public:
  // A new entry: method 0, flag 0, host system 0, versions 0 until the first refresh.
  TAbZipItem();
  ~TAbZipItem() override;

  // The folder attribute 0x10, or a name ending in "/" or "\".
  bool IsFolder() const override;
  // Flag bit 0; the base's own encrypted field is not consulted for ZIP entries.
  bool IsEncrypted() const override;
  // From the Unix mode in the high 16 bits when the entry was made on Unix or those bits are
  // set, else the low 8 bits of the external attributes.
  std::uint32_t SystemAttributes() const override;
  // The mode in the high 16 bits of the external attributes, when the entry was made on Unix
  // (a mode without a type takes the folder or regular type the entry has) or those bits hold
  // a Unix file type; 0 otherwise, and when they hold no permission bit.
  std::uint32_t UnixMode() const override;
  // As the name: UTF-8 when flagged or well formed, else the name's code page.
  std::string DecodeLinkTarget(const std::string& raw) const override;
  // From the NTFS sub-field (0x000A, 100 ns), else the extended timestamp (0x5455, seconds),
  // of the central record; else the DOS date and time.
  std::optional<UnixTimestamp> ModifiedUnixTime() const override;
  void SetPackedSize(std::int64_t value) override;
  // Encodes the name (text in memory) into the header's name bytes: the OEM code page, else the
  // ANSI one, strictly and then with best fit, else UTF-8 with flag bit 11. A name holding
  // non-ASCII characters also gets an Info-ZIP Unicode Path sub-field with its UTF-8 form. Sets
  // the host system (0 for OEM, 11 for ANSI), which clears the low byte of version made by until
  // the next version refresh; an entry made on Unix that holds a Unix mode stays a Unix one. An
  // entry with a data descriptor (flag bit 3) keeps non-ASCII names in UTF-8; setting bit 3 later
  // moves a code-page name there too.
  void SetStoredName(const std::string& value) override;
  void SetDosDate(std::uint16_t value) override;
  void SetDosTime(std::uint16_t value) override;
  void SetUnpackedSize(std::int64_t value) override;

  // Makes the entry a Unix one: host 3 in version made by (its low byte kept) and the mode in
  // the high 16 bits of the external attributes, beside the DOS attributes in the low ones.
  void SetUnixMode(std::uint32_t mode);
  // Puts the extended timestamp sub-field (flags 1 and the modification time) into the central
  // record, from where the local header takes it too; a time outside what its unsigned 32 bits
  // hold leaves the entry without one. Changing the DOS date or time drops it (and an NTFS
  // field), so that no exact time contradicts the DOS one.
  void SetExtendedModifiedTime(std::int64_t unix_seconds);

  // The low byte of the method field. Setting it (0 to 127) refreshes the versions.
  std::uint8_t Method() const;
  void SetMethod(std::uint8_t value);
  // The whole 16-bit method field, as the central record holds it.
  std::uint16_t CompressionMethod() const { return record_.compression_method; }
  // The general purpose bit flag. Setting it refreshes the versions; adding bit 3 re-encodes a
  // non-ASCII name kept in a code page as UTF-8 (see SetStoredName).
  std::uint16_t BitFlags() const;
  void SetBitFlags(std::uint16_t value);
  // The high byte of version made by. Setting it writes (value & 0x7F) << 8: the low byte is
  // cleared.
  std::uint8_t HostSystem() const;
  void SetHostSystem(std::uint8_t value);
  std::uint16_t VersionMadeBy() const;
  void SetVersionMadeBy(std::uint16_t value);
  std::uint16_t VersionNeeded() const;
  void SetVersionNeeded(std::uint16_t value);
  std::uint16_t InternalAttributes() const;
  void SetInternalAttributes(std::uint16_t value);
  // The disk on which the local header starts (0 for single-file archives).
  std::uint32_t StartDisk() const { return start_disk_; }
  void SetStartDisk(std::uint32_t value);
  std::int64_t LocalHeaderOffset() const { return local_header_offset_; }
  void SetLocalHeaderOffset(std::int64_t value);
  // Where the next entry's local header (or the central directory) starts on this entry's disk,
  // as the directory read found it: the entry's header and data must end there. INT64_MAX for a
  // new entry and wherever nothing follows.
  std::int64_t ExtentLimit() const { return extent_limit_; }
  void SetExtentLimit(std::int64_t value) { extent_limit_ = value; }

  // The name as stored in the archive.
  std::string_view RawName() const { return record_.text.View().substr(0, record_.name_length); }
  std::string_view FileComment() const { return record_.text.View().substr(record_.name_length); }
  TAbExtraField& CentralExtra();
  const TAbExtraField& CentralExtra() const;
  // The extra block for the local header: empty for new entries; the old local header's block
  // when an existing entry is copied. Most entries never have one: it is made when first
  // asked for to change.
  TAbExtraField& LocalExtra();
  const TAbExtraField& LocalExtra() const;
  // The central directory header as it stands, made from the item's fields.
  TAbZipDirectoryFileHeader DirectoryHeader() const;

  int ImplodeDictionary() const;
  int ImplodeTrees() const;

  // Name bytes decoded as this entry's name is: UTF-8 when the flags say so or the bytes are
  // well formed, else the Unicode Path or NUCX sub-field of the extra block, else the code page
  // of the entry's host system. For a local header's name, which may be spelled otherwise than
  // the central one and still be the same name.
  std::string DecodeNameOf(const std::string& raw, std::uint16_t flags,
                           const TAbExtraField& extra) const;

  // The central header's own fields, besides those in the base and the wide values.
  struct Record {
    TAbItemBytes text;  // the name as stored, then the comment
    TAbExtraField extra;
    std::uint32_t name_length = 0;
    std::uint16_t version_made_by = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t bit_flags = 0;
    std::uint16_t compression_method = 0;
    std::uint16_t internal_attributes = 0;
    // Which of the compressed size, uncompressed size, offset and start disk fields hold the
    // escape (kEscaped...), whose value is then in the Zip64 sub-field.
    std::uint8_t escaped = 0;
  };

  // What an entry was before StartAfresh, for RestoreEntry.
  struct PreviousEntry {
    Record record;
    std::unique_ptr<TAbExtraField> local_extra;
    std::uint32_t crc32 = 0;
    std::uint32_t external_attributes = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::int64_t packed_size = 0;
    std::int64_t unpacked_size = 0;
    std::int64_t local_header_offset = 0;
    std::uint32_t start_disk = 0;
  };
  // Makes the entry a new one of this program before new content is compressed into it: the
  // values the old entry's writer left (its host system, version, attributes, flags and every
  // extra sub-field, such as Unix timestamps and owners) are dropped, so that none of them
  // contradicts the new content. The stored name (encoded anew), the entry's comment, its disk
  // path and its place in the old archive stay. Returns the old entry.
  PreviousEntry StartAfresh();
  // Puts back the entry StartAfresh replaced, as it was.
  void RestoreEntry(PreviousEntry previous);

  // Reads one central directory entry at the stream's position: the header (a wrong signature
  // or a header cut short raises EAbZipInvalid, an extra block cut short "Stream read error"),
  // the decoded name, the wide values from the Zip64 sub-field (one too short for a value it
  // must hold raises "Stream read error"). The item ends with action actNone, untagged, its
  // disk path the name in native form. With an arena, the name, extra block and comment stay
  // there and the item views them: the arena must outlive the item (its list's arena).
  void LoadFromStream(Stream& stream, TAbItemArena* arena = nullptr);
  // Writes the local header: the item's values, its local extra with the name sub-fields of the
  // central block, and a 16-byte Zip64 sub-field with both sizes when either does not fit.
  void WriteLocalHeader(Stream& stream) const;
  // Writes the central directory header as it stands.
  void WriteDirectoryEntry(Stream& stream) const;
  void AppendDirectoryEntry(std::vector<std::uint8_t>& out) const;
  // Writes a data descriptor with the CRC-32 and the 64-bit sizes (long form when needed).
  void WriteDataDescriptor(Stream& stream) const;

 private:
  static constexpr std::uint8_t kEscapedCompressedSize = 1;
  static constexpr std::uint8_t kEscapedUncompressedSize = 2;
  static constexpr std::uint8_t kEscapedOffset = 4;
  static constexpr std::uint8_t kEscapedStartDisk = 8;

  bool IsUtf8() const;
  void SetUtf8(bool on);
  void SetRawName(std::string_view bytes);
  // The escape bits of the wide values as they stand.
  void RefreshEscapes();
  // The fixed fields of the central header.
  ZipDirectoryFixedPart FixedPart() const;

  // The name's bytes, flag bit 11, host system and name sub-fields for the stored name.
  void EncodeName();
  void RefreshVersions();
  void RefreshZip64Field();
  void DropExactTimes();
  std::string DecodeRawName() const;
  // Name bytes without a flag or sub-field that tells their code: the code page the host
  // system and the bytes suggest.
  std::string DecodeFromNameCodePage(const std::string& raw) const;

  Record record_;
  std::uint32_t start_disk_ = 0;
  std::unique_ptr<TAbExtraField> local_extra_;  // null while empty
  std::int64_t local_header_offset_ = 0;
  std::int64_t extent_limit_ = INT64_MAX;
};

// What TAbZipArchive::MakeStoredName makes of a disk path under the archive's settings (the
// archive itself adds soStripDrive to its options, which this rule always applies): with DOS
// mode a relative path is taken below the base folder and shortened; then the drive and a
// leading separator go, soStripPath keeps only the file name, soRemoveDots drops leading "../"
// steps, and "\" becomes "/".
std::string ZipStoredNameFor(const std::string& path, bool dos_mode,
                             const std::string& base_directory, TAbStoreOptions options);

// What TAbZipArchive::NewItemForFile makes: a deflated entry with flag 0, sizes and CRC-32 0,
// the fully expanded path as its disk path and the given stored name.
std::unique_ptr<TAbZipItem> NewZipItemForFile(const std::string& path,
                                              const std::string& stored_name);

}  // namespace kovlin
