// One gzip member (RFC 1952, deflate only): the fixed header bytes, the optional extra field,
// name and comment, as read from and written to a stream. Sizes and the CRC-32 are the base
// item's fields (taken from the member's trailer when read).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "archive/archive_item.h"
#include "platform/stream.h"

namespace kovlin {

namespace gzip {

inline constexpr std::uint8_t kId1 = 31;
inline constexpr std::uint8_t kId2 = 139;
inline constexpr std::uint8_t kMethodDeflate = 8;
inline constexpr int kFixedHeaderSize = 10;
inline constexpr int kTrailerSize = 8;

// FLG bits.
inline constexpr std::uint8_t kFlagText = 0x01;
inline constexpr std::uint8_t kFlagHeaderCrc = 0x02;
inline constexpr std::uint8_t kFlagExtra = 0x04;
inline constexpr std::uint8_t kFlagName = 0x08;
inline constexpr std::uint8_t kFlagComment = 0x10;
inline constexpr std::uint8_t kFlagEncrypted = 0x20;

using FixedHeader = std::array<std::uint8_t, kFixedHeaderSize>;

// Whether the bytes begin a member this reader handles: the two magic bytes and deflate.
inline bool IsMemberStart(const FixedHeader& header) {
  return header[0] == kId1 && header[1] == kId2 && header[2] == kMethodDeflate;
}

}  // namespace gzip

class TAbGzipItem : public TAbArchiveItem {
 public:
  // A new member: deflate, no flags, time 0, XFL 2 (best compression tried), OS 0.
  TAbGzipItem();

  // Reads the header at the stream's position; afterwards the stream stands on the first byte
  // of deflate data. False (with nothing else read) when the ten fixed bytes are not there or
  // do not begin a deflate member. A member without a name is listed as "unknown". Reserved
  // flag bits, a header CRC that does not match and a header cut short raise "Invalid Gzip"
  // with the member's byte offset and the cause.
  bool ReadHeader(Stream& stream);
  // Writes the header at the stream's position. A header CRC and the flag bits no reader
  // defines are never written.
  void WriteHeader(Stream& stream);

  const gzip::FixedHeader& FixedHeader() const { return header_; }
  std::uint8_t Flags() const { return header_[3]; }
  std::uint32_t Mtime() const;
  void SetMtime(std::uint32_t value);
  // Unix seconds; a time the 32-bit field cannot hold is recorded as 0 ("no time").
  void SetUnixMtime(std::int64_t seconds);
  const std::string& ExtraField() const { return extra_; }
  // Sets or clears the extra-field flag with it. At most 65535 bytes are kept.
  void SetExtraField(std::string value);
  const std::string& Comment() const { return comment_; }
  // Sets or clears the comment flag with it.
  void SetComment(std::string value);
  // The name as stored (UTF-8 for a name this archive wrote).
  const std::string& NameBytes() const { return name_bytes_; }

  bool IsEncrypted() const override { return (Flags() & gzip::kFlagEncrypted) != 0; }
  std::uint32_t ExternalAttributes() const override { return 0; }
  void SetExternalAttributes(std::uint32_t) override {}
  void SetEncrypted(bool) override {}
  DateTime ModifiedAt() const override;
  void SetModifiedAt(DateTime value) override;
  std::uint16_t DosDate() const override;
  std::uint16_t DosTime() const override;
  void SetDosDate(std::uint16_t value) override;
  void SetDosTime(std::uint16_t value) override;
  // Keeps the name and stores its bytes, setting the name flag when it is not empty.
  void SetStoredName(const std::string& value) override;

  // The size and CRC-32 of what extraction writes: every member's content, one after another.
  // Only inflating all of them tells those (a trailer describes its own member alone), so a
  // listed member is given a measure that does it the first time either value is asked for.
  // Setting a value drops the measure (whoever sets one sets both).
  using ContentMeasure = std::function<std::pair<std::int64_t, std::uint32_t>()>;
  void SetContentMeasure(ContentMeasure measure) { measure_ = std::move(measure); }
  std::int64_t UnpackedSize() const override;
  std::uint32_t Crc32() const override;
  void SetUnpackedSize(std::int64_t value) override;
  void SetCrc32(std::uint32_t value) override;

 private:
  void SetFlag(std::uint8_t bit, bool on);
  void Measure() const;

  mutable ContentMeasure measure_;
  gzip::FixedHeader header_{};
  std::string extra_;
  std::string comment_;
  std::string name_bytes_;
};

}  // namespace kovlin
