/*
 * Parses and serializes the ZIP records declared alongside, using a little-endian reader over
 * fixed-size byte arrays and a little-endian writer that appends to a byte vector. Loaders read
 * the fixed part into a zero-filled array, decode it field by field, then read the name, extra
 * block and comment from the stream only when the fixed part arrived whole. Savers build the whole
 * record with AppendTo and then write it in one call. Central headers go through
 * ZipDirectoryFixedPart in both directions, so one routine owns that layout. The footer caps its
 * values at the 16- and 32-bit escapes and puts the true values in a Zip64 record and locator
 * written ahead of the end record.
 */
#include "zip/zip_records.h"

#include <algorithm>
#include <array>

#include "archive/errors.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"

namespace kovlin {
namespace {

// Reads up to count bytes; false when the data ended first.
bool ReadUpTo(Stream& stream, void* buffer, std::size_t count) {
  // An empty request never calls Read, so it counts as complete whatever state the stream is in.
  if (count == 0) return true;
  // Any other result, including a negative one, counts as data that ended early.
  return stream.Read(buffer, static_cast<std::int64_t>(count)) == static_cast<std::int64_t>(count);
}

// A name or comment of the given length, keeping what arrived; complete turns false when the
// data ended first.
std::string ReadVariablePart(Stream& stream, std::uint16_t length, bool& complete) {
  std::string bytes(length, '\0');
  // The string is already sized and zero-filled, so a zero length returns an empty string without
  // touching the stream.
  if (length == 0) return bytes;
  const std::int64_t got = stream.Read(bytes.data(), length);
  // complete is only ever cleared here, never set, so a caller can chain several reads and check
  // once whether any of them came up short.
  if (got < length) {
    complete = false;
    // A negative result from Read is clamped to 0, so the string is left empty instead of being
    // resized to a huge unsigned size.
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
  }
  return bytes;
}

// The length of a name, extra block or comment for its 16-bit field. A longer one reaches here
// from outside input (a deep path, a caller's comment), so it is an engine error, not a broken
// precondition: no record is written whose lengths lie.
std::uint16_t VariableLength(std::size_t length) {
  // Callers compute every length before appending anything, so this throw leaves their output
  // untouched.
  if (length > kMaxVariablePartLength) throw EAbZipFieldTooLong();
  return static_cast<std::uint16_t>(length);
}

// Saturates rather than wraps. A value past the 16-bit escape is written as the escape itself,
// which sends readers to the Zip64 record for the true value.
std::uint16_t Cap16(std::uint64_t value) {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, kZip16Escape));
}
std::uint32_t Cap32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, kZip32Escape));
}

void WriteAll(Stream& stream, const std::vector<std::uint8_t>& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

// Only the low byte of the method is compared, so bits set above it do not stop an imploded entry
// from being recognised.
int ImplodeDictionaryOf(std::uint16_t compression_method, std::uint16_t bit_flags) {
  if ((compression_method & 0xFF) != kMethodImploded) return 0;
  return (bit_flags & kFlagImplode8KDictionary) ? 2 : 1;
}

int ImplodeTreesOf(std::uint16_t compression_method, std::uint16_t bit_flags) {
  if ((compression_method & 0xFF) != kMethodImploded) return 0;
  return (bit_flags & kFlagImplode3Trees) ? 3 : 2;
}

// The span's fixed extent guarantees a whole fixed part, so the reader cannot run past it. The
// signature is stored here but not checked.
ZipDirectoryFixedPart ZipDirectoryFixedPart::Parse(
    std::span<const std::uint8_t, kCentralFileHeaderLength> bytes) {
  LittleEndianReader r(bytes);
  ZipDirectoryFixedPart f;
  f.signature = r.U32();
  f.version_made_by = r.U16();
  f.version_needed = r.U16();
  f.bit_flags = r.U16();
  f.compression_method = r.U16();
  f.last_mod_file_time = r.U16();
  f.last_mod_file_date = r.U16();
  f.crc32 = r.U32();
  f.compressed_size = r.U32();
  f.uncompressed_size = r.U32();
  f.name_length = r.U16();
  f.extra_length = r.U16();
  f.comment_length = r.U16();
  f.disk_number_start = r.U16();
  f.internal_file_attributes = r.U16();
  f.external_file_attributes = r.U32();
  f.relative_offset = r.U32();
  return f;
}

// The struct's own length members are ignored. The lengths written are taken from the spans given,
// so they always match the bytes that follow.
void ZipDirectoryFixedPart::AppendRecord(std::vector<std::uint8_t>& out,
                                         std::span<const std::uint8_t> name,
                                         std::span<const std::uint8_t> extra,
                                         std::span<const std::uint8_t> comment) const {
  const std::uint16_t name_bytes = VariableLength(name.size());
  const std::uint16_t extra_bytes = VariableLength(extra.size());
  const std::uint16_t comment_bytes = VariableLength(comment.size());
  LittleEndianWriter w(out);
  w.U32(kCentralFileHeaderSignature);
  w.U16(version_made_by);
  w.U16(version_needed);
  w.U16(bit_flags);
  w.U16(compression_method);
  w.U16(last_mod_file_time);
  w.U16(last_mod_file_date);
  w.U32(crc32);
  w.U32(compressed_size);
  w.U32(uncompressed_size);
  w.U16(name_bytes);
  w.U16(extra_bytes);
  w.U16(comment_bytes);
  w.U16(disk_number_start);
  w.U16(internal_file_attributes);
  w.U32(external_file_attributes);
  w.U32(relative_offset);
  w.Bytes(name);
  w.Bytes(extra);
  w.Bytes(comment);
}

// The extra field is allocated up front, so loaders and writers can dereference extra_field_
// without a check.
TAbZipFileHeader::TAbZipFileHeader(std::uint32_t expected_signature)
    : expected_signature_(expected_signature), extra_field_(std::make_unique<TAbExtraField>()) {}

void TAbZipFileHeader::SetUtf8(bool on) {
  // Sets or clears only the UTF-8 bit and leaves the other flags as they are.
  bit_flags_ = on ? (bit_flags_ | kFlagUtf8) : (bit_flags_ & ~kFlagUtf8);
}

int TAbZipFileHeader::ImplodeDictionary() const {
  return ImplodeDictionaryOf(compression_method_, bit_flags_);
}

int TAbZipFileHeader::ImplodeTrees() const {
  return ImplodeTreesOf(compression_method_, bit_flags_);
}

// The record is built fully in memory first, so an over-long name or extra block throws before any
// byte reaches the stream.
void TAbZipFileHeader::SaveToStream(Stream& stream) const {
  std::vector<std::uint8_t> bytes;
  AppendTo(bytes);
  WriteAll(stream, bytes);
}

// The fixed part and the name may be cut short by the end of the data; the extra block may not
// (TAbExtraField::LoadFromStream raises the read error). A short fixed part leaves its lengths
// meaningless, so the variable parts are not read at all then. The signature decides first; a
// header with the right signature that ends early is still refused, since its fields or name
// would be made up.
void TAbZipLocalFileHeader::LoadFromStream(Stream& stream) {
  // Zero-filled so that a short read decodes the missing fields as 0 rather than as leftover
  // bytes.
  std::array<std::uint8_t, kLocalFileHeaderLength> fixed{};
  bool complete = ReadUpTo(stream, fixed.data(), fixed.size());
  LittleEndianReader r(fixed);
  signature_ = r.U32();
  version_needed_ = r.U16();
  bit_flags_ = r.U16();
  compression_method_ = r.U16();
  last_mod_file_time_ = r.U16();
  last_mod_file_date_ = r.U16();
  crc32_ = r.U32();
  compressed_size_ = r.U32();
  uncompressed_size_ = r.U32();
  const std::uint16_t name_length = r.U16();
  const std::uint16_t extra_length = r.U16();
  // A short fixed part makes both lengths meaningless, so nothing more is read and the earlier
  // parts are cleared rather than kept.
  if (complete) {
    file_name_ = ReadVariablePart(stream, name_length, complete);
    extra_field_->LoadFromStream(stream, extra_length);
  } else {
    file_name_.clear();
    extra_field_->Clear();
  }
  // The signature is checked before completeness, so a short header with the wrong signature
  // raises EAbZipInvalid, not EAbZipInvalidLFH.
  if (!IsValid()) throw EAbZipInvalid();
  if (!complete) throw EAbZipInvalidLFH();
}

void TAbZipLocalFileHeader::AppendTo(std::vector<std::uint8_t>& out) const {
  const std::span<const std::uint8_t> extra = extra_field_->Bytes();
  const std::uint16_t name_length = VariableLength(file_name_.size());
  const std::uint16_t extra_length = VariableLength(extra.size());
  LittleEndianWriter w(out);
  // The expected signature is written, not the one last read, so a header built in code writes a
  // correct record even though its signature_ is still 0.
  w.U32(expected_signature_);
  w.U16(version_needed_);
  w.U16(bit_flags_);
  w.U16(compression_method_);
  w.U16(last_mod_file_time_);
  w.U16(last_mod_file_date_);
  w.U32(crc32_);
  w.U32(compressed_size_);
  w.U32(uncompressed_size_);
  w.U16(name_length);
  w.U16(extra_length);
  w.Bytes(file_name_);
  w.Bytes(extra);
}

// The three lengths are not copied, because they describe the variable parts, which callers set
// separately.
void TAbZipDirectoryFileHeader::TakeFixedPart(const ZipDirectoryFixedPart& fixed) {
  signature_ = fixed.signature;
  version_made_by_ = fixed.version_made_by;
  version_needed_ = fixed.version_needed;
  bit_flags_ = fixed.bit_flags;
  compression_method_ = fixed.compression_method;
  last_mod_file_time_ = fixed.last_mod_file_time;
  last_mod_file_date_ = fixed.last_mod_file_date;
  crc32_ = fixed.crc32;
  compressed_size_ = fixed.compressed_size;
  uncompressed_size_ = fixed.uncompressed_size;
  disk_number_start_ = fixed.disk_number_start;
  internal_file_attributes_ = fixed.internal_file_attributes;
  external_file_attributes_ = fixed.external_file_attributes;
  relative_offset_ = fixed.relative_offset;
}

// The lengths stay 0 here. AppendRecord derives them from the parts it is given.
ZipDirectoryFixedPart TAbZipDirectoryFileHeader::FixedPart() const {
  ZipDirectoryFixedPart fixed;
  fixed.signature = signature_;
  fixed.version_made_by = version_made_by_;
  fixed.version_needed = version_needed_;
  fixed.bit_flags = bit_flags_;
  fixed.compression_method = compression_method_;
  fixed.last_mod_file_time = last_mod_file_time_;
  fixed.last_mod_file_date = last_mod_file_date_;
  fixed.crc32 = crc32_;
  fixed.compressed_size = compressed_size_;
  fixed.uncompressed_size = uncompressed_size_;
  fixed.disk_number_start = disk_number_start_;
  fixed.internal_file_attributes = internal_file_attributes_;
  fixed.external_file_attributes = external_file_attributes_;
  fixed.relative_offset = relative_offset_;
  return fixed;
}

// The name and comment are moved in, while the extra block is loaded from the span through the
// extra field.
TAbZipDirectoryFileHeader::TAbZipDirectoryFileHeader(const ZipDirectoryFixedPart& fixed,
                                                     std::string name,
                                                     std::span<const std::uint8_t> extra,
                                                     std::string comment)
    : TAbZipFileHeader(kCentralFileHeaderSignature) {
  TakeFixedPart(fixed);
  file_name_ = std::move(name);
  extra_field_->Load(extra);
  file_comment_ = std::move(comment);
}

void TAbZipDirectoryFileHeader::LoadFromStream(Stream& stream) {
  std::array<std::uint8_t, kCentralFileHeaderLength> bytes{};
  bool complete = ReadUpTo(stream, bytes.data(), bytes.size());
  const ZipDirectoryFixedPart fixed = ZipDirectoryFixedPart::Parse(bytes);
  TakeFixedPart(fixed);
  if (complete) {
    // The parts are read in record order: name, extra block, comment. The comment is still read
    // after a short name, since complete is already false and will cause the throw below.
    file_name_ = ReadVariablePart(stream, fixed.name_length, complete);
    extra_field_->LoadFromStream(stream, fixed.extra_length);
    file_comment_ = ReadVariablePart(stream, fixed.comment_length, complete);
  } else {
    file_name_.clear();
    extra_field_->Clear();
    file_comment_.clear();
  }
  // A wrong signature and a truncated record both end in the same exception here, unlike the local
  // header.
  if (!IsValid() || !complete) throw EAbZipInvalid();
}

void TAbZipDirectoryFileHeader::AppendTo(std::vector<std::uint8_t>& out) const {
  // Views each string's bytes as unsigned without copying them. The views stay valid only for the
  // call below, while the strings are unchanged.
  const auto bytes = [](const std::string& text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
  };
  FixedPart().AppendRecord(out, bytes(file_name_), extra_field_->Bytes(), bytes(file_comment_));
}

bool TAbZipDirectoryFileFooter::NeedsZip64() const {
  return disk_number_ >= kZip16Escape || start_disk_number_ >= kZip16Escape ||
         entries_on_disk_ >= kZip16Escape || total_entries_ >= kZip16Escape ||
         directory_size_ >= kZip32Escape || directory_offset_ >= kZip32Escape;
}

// Must run before LoadZip64Record, which replaces only the values this method left at their
// escapes.
void TAbZipDirectoryFileFooter::LoadFromStream(Stream& stream) {
  std::array<std::uint8_t, kEndOfCentralDirLength> fixed{};
  stream.ReadBuffer(fixed.data(), fixed.size());
  LittleEndianReader r(fixed);
  const std::uint32_t signature = r.U32();
  disk_number_ = r.U16();
  start_disk_number_ = r.U16();
  entries_on_disk_ = r.U16();
  total_entries_ = r.U16();
  directory_size_ = r.U32();
  directory_offset_ = r.U32();
  const std::uint16_t comment_length = r.U16();
  // The signature is checked only after every field is decoded, so on failure the values read are
  // kept but the comment is not read.
  if (signature != kEndOfCentralDirSignature) throw EAbZipInvalid();
  std::string comment(comment_length, '\0');
  stream.ReadBuffer(comment.data(), comment_length);
  zipfile_comment_ = std::move(comment);
}

void TAbZipDirectoryFileFooter::LoadZip64Record(Stream& stream) {
  std::array<std::uint8_t, kZip64EndOfCentralDirLength> record{};
  stream.ReadBuffer(record.data(), record.size());
  LittleEndianReader r(record);
  if (r.U32() != kZip64EndOfCentralDirSignature) throw EAbZipInvalid();
  r.Skip(8 + 2 + 2);  // record size, version made by, version needed: not used
  const std::uint32_t disk_number = r.U32();
  const std::uint32_t start_disk_number = r.U32();
  const std::uint64_t entries_on_disk = r.U64();
  const std::uint64_t total_entries = r.U64();
  const std::uint64_t directory_size = r.U64();
  const std::uint64_t directory_offset = r.U64();
  // Only fields that hold their escape are overwritten. For example, an end record with 5 entries
  // keeps 5 whatever the Zip64 record says, while an escaped entry count takes the Zip64 value.
  if (disk_number_ == kZip16Escape) disk_number_ = disk_number;
  if (start_disk_number_ == kZip16Escape) start_disk_number_ = start_disk_number;
  if (entries_on_disk_ == kZip16Escape) entries_on_disk_ = entries_on_disk;
  if (total_entries_ == kZip16Escape) total_entries_ = total_entries;
  if (directory_size_ == kZip32Escape) directory_size_ = directory_size;
  if (directory_offset_ == kZip32Escape) directory_offset_ = directory_offset;
}

void TAbZipDirectoryFileFooter::SaveToStream(Stream& stream, std::int64_t zip64_offset) const {
  // The Zip64 record is the first thing AppendTo emits, so with -1 it starts at the stream's
  // current position.
  if (zip64_offset == -1) zip64_offset = stream.Position();
  std::vector<std::uint8_t> bytes;
  AppendTo(bytes, zip64_offset);
  WriteAll(stream, bytes);
}

void TAbZipDirectoryFileFooter::AppendTo(std::vector<std::uint8_t>& out,
                                         std::int64_t zip64_offset) const {
  const std::uint16_t comment_length = VariableLength(zipfile_comment_.size());
  LittleEndianWriter w(out);
  // The write order is Zip64 record, then locator, then end record, which leaves the locator
  // directly in front of the end record.
  if (NeedsZip64()) {
    Assert(zip64_offset >= 0,
           "TAbZipDirectoryFileFooter.SaveToStream: no place for the Zip64 record");
    w.U32(kZip64EndOfCentralDirSignature);
    w.U64(kZip64EndOfCentralDirSizeValue);
    w.U16(kVersionZip64);  // version made by
    w.U16(kVersionZip64);  // version needed to extract
    w.U32(disk_number_);
    w.U32(start_disk_number_);
    w.U64(entries_on_disk_);
    w.U64(total_entries_);
    w.U64(directory_size_);
    w.U64(directory_offset_);
    Zip64EndOfCentralDirLocator locator;
    locator.zip64_record_disk = disk_number_;
    locator.zip64_record_offset = static_cast<std::uint64_t>(zip64_offset);
    // The disk holding this footer is treated as the last one, so disk 0 gives a total of 1 and
    // disk 3 gives 4.
    locator.total_disks = disk_number_ + 1;
    locator.AppendTo(out);
  }
  w.U32(kEndOfCentralDirSignature);
  // When the Zip64 record was written above, these capped fields hold escapes that point readers
  // to it; otherwise they hold the true values unchanged.
  w.U16(Cap16(disk_number_));
  w.U16(Cap16(start_disk_number_));
  w.U16(Cap16(entries_on_disk_));
  w.U16(Cap16(total_entries_));
  w.U32(Cap32(directory_size_));
  w.U32(Cap32(directory_offset_));
  w.U16(comment_length);
  w.Bytes(zipfile_comment_);
}

std::optional<Zip64EndOfCentralDirLocator> Zip64EndOfCentralDirLocator::Parse(
    std::span<const std::uint8_t> bytes) {
  // The length is checked before any read, so the reader never runs past the bytes. Bytes beyond
  // the locator's length are ignored.
  if (bytes.size() < static_cast<std::size_t>(kZip64EndOfCentralDirLocatorLength))
    return std::nullopt;
  LittleEndianReader r(bytes);
  if (r.U32() != kZip64EndOfCentralDirLocatorSignature) return std::nullopt;
  Zip64EndOfCentralDirLocator locator;
  locator.zip64_record_disk = r.U32();
  locator.zip64_record_offset = r.U64();
  locator.total_disks = r.U32();
  return locator;
}

void Zip64EndOfCentralDirLocator::AppendTo(std::vector<std::uint8_t>& out) const {
  LittleEndianWriter w(out);
  w.U32(kZip64EndOfCentralDirLocatorSignature);
  w.U32(zip64_record_disk);
  w.U64(zip64_record_offset);
  w.U32(total_disks);
}

void TAbZipDataDescriptor::SaveToStream(Stream& stream) const {
  std::vector<std::uint8_t> bytes;
  AppendTo(bytes);
  WriteAll(stream, bytes);
}

void TAbZipDataDescriptor::AppendTo(std::vector<std::uint8_t>& out) const {
  LittleEndianWriter w(out);
  w.U32(kDataDescriptorSignature);
  w.U32(crc32_);
  // Both sizes must be below the escape for the short form. With 4 bytes each for the signature
  // and CRC-32, the short form is 16 bytes and the long form 24. A compressed size of 100 with the
  // uncompressed size at the escape still writes both as 8 bytes.
  if (compressed_size_ < kZip32Escape && uncompressed_size_ < kZip32Escape) {
    w.U32(static_cast<std::uint32_t>(compressed_size_));
    w.U32(static_cast<std::uint32_t>(uncompressed_size_));
  } else {
    w.U64(compressed_size_);
    w.U64(uncompressed_size_);
  }
}

}  // namespace kovlin
