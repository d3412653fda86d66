// The ZIP records that carry one entry or the archive's directory between a stream and the rest
// of the engine: local and central file headers, the end of central directory record with its
// Zip64 record and locator, and the data descriptor. Each is read and written field by field in
// the format's order; sizes, offsets and counts that do not fit their 16- or 32-bit fields hold
// the escape there and their true values in Zip64 structures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/extra_field.h"
#include "platform/stream.h"
#include "zip/zip_constants.h"

namespace kovlin {

// For imploded entries (method 6): dictionary 2 (8 KiB) or 1 (4 KiB), trees 3 or 2 as the flag
// bits say; 0 for other methods.
int ImplodeDictionaryOf(std::uint16_t compression_method, std::uint16_t bit_flags);
int ImplodeTreesOf(std::uint16_t compression_method, std::uint16_t bit_flags);

// The fixed part of a central directory header, field by field as it stands in the record, with
// the lengths of the name, extra block and comment that follow it. The header class below and
// the ZIP item (which keeps these fields itself, not a header object) read and write records
// through it.
struct ZipDirectoryFixedPart {
  std::uint32_t signature = 0;
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t bit_flags = 0;
  std::uint16_t compression_method = 0;
  std::uint16_t last_mod_file_time = 0;
  std::uint16_t last_mod_file_date = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint16_t name_length = 0;
  std::uint16_t extra_length = 0;
  std::uint16_t comment_length = 0;
  std::uint16_t disk_number_start = 0;
  std::uint16_t internal_file_attributes = 0;
  std::uint32_t external_file_attributes = 0;
  std::uint32_t relative_offset = 0;

  static ZipDirectoryFixedPart Parse(std::span<const std::uint8_t, kCentralFileHeaderLength> bytes);
  // Appends the whole record with the central signature: these fields with the lengths of the
  // parts given, then the parts. A part longer than its 16-bit length field can count raises
  // EAbZipFieldTooLong rather than write a record whose lengths lie.
  void AppendRecord(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> name,
                    std::span<const std::uint8_t> extra,
                    std::span<const std::uint8_t> comment) const;
};

// The fields local and central headers share. Names and comments are the bytes as stored; their
// encoding is the item's business (zip/zip_item.h).
class TAbZipFileHeader {
 public:
  virtual ~TAbZipFileHeader() = default;
  TAbZipFileHeader(const TAbZipFileHeader&) = delete;
  TAbZipFileHeader& operator=(const TAbZipFileHeader&) = delete;
  TAbZipFileHeader(TAbZipFileHeader&&) noexcept = default;

  // Whether the signature read last is the one this kind of header expects.
  bool IsValid() const { return signature_ == expected_signature_; }
  bool IsEncrypted() const { return (bit_flags_ & kFlagEncrypted) != 0; }
  bool IsUtf8() const { return (bit_flags_ & kFlagUtf8) != 0; }
  void SetUtf8(bool on);
  // The low byte of the method field.
  std::uint8_t Method() const { return static_cast<std::uint8_t>(compression_method_ & 0xFF); }
  // Methods are 0 to 127; higher bits are dropped.
  void SetMethod(std::uint16_t value) { compression_method_ = value & 0x7F; }
  // For imploded entries: dictionary 2 (8 KiB) or 1 (4 KiB), trees 3 or 2; 0 for other methods.
  int ImplodeDictionary() const;
  int ImplodeTrees() const;

  // Reads the record at the stream's position. See zip_records.cpp for the failures.
  virtual void LoadFromStream(Stream& stream) = 0;
  // Writes the record with this kind's signature; a stream that takes fewer bytes raises
  // "Stream write error".
  void SaveToStream(Stream& stream) const;
  // Appends the record's bytes. A name, extra block or comment longer than its 16-bit length
  // field can count raises EAbZipFieldTooLong rather than write a record whose lengths lie.
  virtual void AppendTo(std::vector<std::uint8_t>& out) const = 0;

  std::uint32_t ExpectedSignature() const { return expected_signature_; }
  std::uint32_t Signature() const { return signature_; }
  std::uint16_t VersionNeeded() const { return version_needed_; }
  void SetVersionNeeded(std::uint16_t value) { version_needed_ = value; }
  std::uint16_t BitFlags() const { return bit_flags_; }
  void SetBitFlags(std::uint16_t value) { bit_flags_ = value; }
  // The whole 16-bit method field.
  std::uint16_t CompressionMethod() const { return compression_method_; }
  std::uint16_t LastModFileTime() const { return last_mod_file_time_; }
  void SetLastModFileTime(std::uint16_t value) { last_mod_file_time_ = value; }
  std::uint16_t LastModFileDate() const { return last_mod_file_date_; }
  void SetLastModFileDate(std::uint16_t value) { last_mod_file_date_ = value; }
  std::uint32_t Crc32() const { return crc32_; }
  void SetCrc32(std::uint32_t value) { crc32_ = value; }
  std::uint32_t CompressedSize() const { return compressed_size_; }
  void SetCompressedSize(std::uint32_t value) { compressed_size_ = value; }
  std::uint32_t UncompressedSize() const { return uncompressed_size_; }
  void SetUncompressedSize(std::uint32_t value) { uncompressed_size_ = value; }
  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string bytes) { file_name_ = std::move(bytes); }
  TAbExtraField& ExtraField() { return *extra_field_; }
  const TAbExtraField& ExtraField() const { return *extra_field_; }

 protected:
  explicit TAbZipFileHeader(std::uint32_t expected_signature);

  std::uint32_t expected_signature_;
  std::uint32_t signature_ = 0;
  std::uint16_t version_needed_ = 0;
  std::uint16_t bit_flags_ = 0;
  std::uint16_t compression_method_ = 0;
  std::uint16_t last_mod_file_time_ = 0;
  std::uint16_t last_mod_file_date_ = 0;
  std::uint32_t crc32_ = 0;
  std::uint32_t compressed_size_ = 0;
  std::uint32_t uncompressed_size_ = 0;
  std::string file_name_;
  std::unique_ptr<TAbExtraField> extra_field_;
};

class TAbZipLocalFileHeader : public TAbZipFileHeader {
 public:
  TAbZipLocalFileHeader() : TAbZipFileHeader(kLocalFileHeaderSignature) {}

  // A wrong signature raises EAbZipInvalid; a header cut short in its fixed part or name
  // EAbZipInvalidLFH; an extra block cut short "Stream read error".
  void LoadFromStream(Stream& stream) override;
  void AppendTo(std::vector<std::uint8_t>& out) const override;
};

class TAbZipDirectoryFileHeader : public TAbZipFileHeader {
 public:
  TAbZipDirectoryFileHeader() : TAbZipFileHeader(kCentralFileHeaderSignature) {}
  TAbZipDirectoryFileHeader(TAbZipDirectoryFileHeader&&) noexcept = default;
  // A header holding these fields and parts, as if read from their record.
  TAbZipDirectoryFileHeader(const ZipDirectoryFixedPart& fixed, std::string name,
                            std::span<const std::uint8_t> extra, std::string comment);

  // A wrong signature, or a header cut short in its fixed part, name or comment, raises
  // EAbZipInvalid; an extra block cut short "Stream read error".
  void LoadFromStream(Stream& stream) override;
  void AppendTo(std::vector<std::uint8_t>& out) const override;

  // High byte: host system; low byte: the version of the format the writer follows.
  std::uint16_t VersionMadeBy() const { return version_made_by_; }
  void SetVersionMadeBy(std::uint16_t value) { version_made_by_ = value; }
  std::uint16_t DiskNumberStart() const { return disk_number_start_; }
  void SetDiskNumberStart(std::uint16_t value) { disk_number_start_ = value; }
  std::uint16_t InternalFileAttributes() const { return internal_file_attributes_; }
  void SetInternalFileAttributes(std::uint16_t value) { internal_file_attributes_ = value; }
  std::uint32_t ExternalFileAttributes() const { return external_file_attributes_; }
  void SetExternalFileAttributes(std::uint32_t value) { external_file_attributes_ = value; }
  std::uint32_t RelativeOffset() const { return relative_offset_; }
  void SetRelativeOffset(std::uint32_t value) { relative_offset_ = value; }
  const std::string& FileComment() const { return file_comment_; }
  void SetFileComment(std::string bytes) { file_comment_ = std::move(bytes); }
  // The fixed fields as the record holds them (the lengths are left 0).
  ZipDirectoryFixedPart FixedPart() const;

 private:
  void TakeFixedPart(const ZipDirectoryFixedPart& fixed);

  std::uint16_t version_made_by_ = 0;
  std::uint16_t disk_number_start_ = 0;
  std::uint16_t internal_file_attributes_ = 0;
  std::uint32_t external_file_attributes_ = 0;
  std::uint32_t relative_offset_ = 0;
  std::string file_comment_;
};

// The end of central directory values in their widest form, with the archive comment. The same
// object stands for the plain end record and, where it needs one, the Zip64 record and locator.
class TAbZipDirectoryFileFooter {
 public:
  // True when any value does not fit its end-record field; a value equal to the escape counts
  // as not fitting, since a reader would take it for one.
  bool NeedsZip64() const;

  // Reads a 22-byte end record and its comment. A short read raises "Stream read error", a
  // wrong signature EAbZipInvalid (the values read are kept).
  void LoadFromStream(Stream& stream);
  // Reads a 56-byte Zip64 end record and takes from it each value whose end-record field holds
  // the escape. A short read raises "Stream read error", a wrong signature EAbZipInvalid.
  void LoadZip64Record(Stream& stream);
  // Writes the Zip64 record and locator when needed, then the end record and the comment; a
  // stream that takes fewer bytes raises "Stream write error". zip64_offset is where the Zip64
  // record will stand in the archive, or -1 for the stream's position.
  void SaveToStream(Stream& stream, std::int64_t zip64_offset = -1) const;
  // The same bytes, appended; zip64_offset must be given.
  void AppendTo(std::vector<std::uint8_t>& out, std::int64_t zip64_offset) const;

  std::uint32_t DiskNumber() const { return disk_number_; }
  void SetDiskNumber(std::uint32_t value) { disk_number_ = value; }
  std::uint32_t StartDiskNumber() const { return start_disk_number_; }
  void SetStartDiskNumber(std::uint32_t value) { start_disk_number_ = value; }
  std::uint64_t EntriesOnDisk() const { return entries_on_disk_; }
  void SetEntriesOnDisk(std::uint64_t value) { entries_on_disk_ = value; }
  std::uint64_t TotalEntries() const { return total_entries_; }
  void SetTotalEntries(std::uint64_t value) { total_entries_ = value; }
  std::uint64_t DirectorySize() const { return directory_size_; }
  void SetDirectorySize(std::uint64_t value) { directory_size_ = value; }
  std::uint64_t DirectoryOffset() const { return directory_offset_; }
  void SetDirectoryOffset(std::uint64_t value) { directory_offset_ = value; }
  const std::string& ZipfileComment() const { return zipfile_comment_; }
  void SetZipfileComment(std::string bytes) { zipfile_comment_ = std::move(bytes); }

 private:
  std::uint32_t disk_number_ = 0;
  std::uint32_t start_disk_number_ = 0;
  std::uint64_t entries_on_disk_ = 0;
  std::uint64_t total_entries_ = 0;
  std::uint64_t directory_size_ = 0;
  std::uint64_t directory_offset_ = 0;
  std::string zipfile_comment_;
};

// The Zip64 end of central directory locator, which stands right before the end record and
// says where the Zip64 record is.
struct Zip64EndOfCentralDirLocator {
  std::uint32_t zip64_record_disk = 0;    // disk holding the Zip64 end record
  std::uint64_t zip64_record_offset = 0;  // its position
  std::uint32_t total_disks = 1;

  // The locator in these 20 bytes, or nothing when they are fewer or lack its signature.
  static std::optional<Zip64EndOfCentralDirLocator> Parse(std::span<const std::uint8_t> bytes);
  void AppendTo(std::vector<std::uint8_t>& out) const;
};

// Written after an entry's data when its sizes and CRC-32 could not be in the local header
// first. Never read: the central directory carries the same values.
class TAbZipDataDescriptor {
 public:
  // Short form (4-byte sizes) while both sizes are below the 32-bit escape, else the long form.
  void SaveToStream(Stream& stream) const;
  void AppendTo(std::vector<std::uint8_t>& out) const;

  std::uint32_t Crc32() const { return crc32_; }
  void SetCrc32(std::uint32_t value) { crc32_ = value; }
  std::uint64_t CompressedSize() const { return compressed_size_; }
  void SetCompressedSize(std::uint64_t value) { compressed_size_ = value; }
  std::uint64_t UncompressedSize() const { return uncompressed_size_; }
  void SetUncompressedSize(std::uint64_t value) { uncompressed_size_ = value; }

 private:
  std::uint32_t crc32_ = 0;
  std::uint64_t compressed_size_ = 0;
  std::uint64_t uncompressed_size_ = 0;
};

}  // namespace kovlin
