/*
 * TAbGzipItem keeps a member's 10-byte fixed header in header_, plus its extra field, raw name
 * bytes and comment, and the setters keep each FLG bit in step with whether its field is empty.
 * ReadHeader parses a header from a stream, refusing reserved flag bits and checking the optional
 * header CRC. WriteHeader writes the header back without a header CRC. The time is the 32-bit
 * little-endian MTIME field, converted to DateTime and DOS date and time. Unpacked size and CRC-32
 * may come from a measure function run once, on first request; setting either value discards that
 * function.
 */
#include "containers/gzip_item.h"

#include <cstdio>
#include <cstring>

#include "archive/errors.h"
#include "archive/name_charsets.h"
#include "archive/utils/date_time.h"
#include "deflate/crc32.h"

namespace kovlin {

using namespace gzip;

namespace {

// MTIME occupies header bytes 4 to 7, least significant byte first.
constexpr int kMtimeOffset = 4;

// The text up to the next NUL, which is consumed; the stream's end also ends the text.
std::string ReadZeroTerminated(Stream& stream) {
  std::string text;
  char chunk[1023];
  for (;;) {
    // Reading a whole chunk then seeking back leaves the stream just past the NUL. For example,
    // with got 1023 and the NUL at 5, the seek is 5 + 1 - 1023 = -1017.
    const std::int64_t got = stream.Read(chunk, sizeof chunk);
    if (got <= 0) return text;
    const void* nul = std::memchr(chunk, 0, static_cast<std::size_t>(got));
    if (nul != nullptr) {
      const std::int64_t length = static_cast<const char*>(nul) - chunk;
      text.append(chunk, static_cast<std::size_t>(length));
      stream.Seek(length + 1 - got, soCurrent);
      return text;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

// A damaged header, with where its member begins.
[[noreturn]] void FailHeader(std::int64_t member_start, const std::string& cause) {
  throw EAbGzipException(std::string("Invalid Gzip: the header of the member at byte ") +
                             std::to_string(member_start) + " " + cause,
                         AbGzipInvalid);
}

void ReadExactly(Stream& stream, void* buffer, std::int64_t count, std::int64_t member_start) {
  if (stream.Read(buffer, count) != count) FailHeader(member_start, "is cut short");
}

// The FLG bits RFC 1952 reserves (0x20 once meant an encrypted member): a reader that meets
// one cannot know what the header holds, so gzip refuses such a member and so do we.
constexpr std::uint8_t kReservedFlags = 0xE0;

}  // namespace

// The bytes are ID1, ID2, method deflate, no flags, MTIME 0, XFL 2 (maximum compression in RFC
// 1952) and OS 0.
TAbGzipItem::TAbGzipItem() { header_ = {kId1, kId2, kMethodDeflate, 0, 0, 0, 0, 0, 2, 0}; }

std::uint32_t TAbGzipItem::Mtime() const {
  // Example: header bytes 0x10, 0x00, 0x00, 0x00 give 16.
  return static_cast<std::uint32_t>(header_[kMtimeOffset]) |
         static_cast<std::uint32_t>(header_[kMtimeOffset + 1]) << 8 |
         static_cast<std::uint32_t>(header_[kMtimeOffset + 2]) << 16 |
         static_cast<std::uint32_t>(header_[kMtimeOffset + 3]) << 24;
}

void TAbGzipItem::SetMtime(std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    header_[kMtimeOffset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void TAbGzipItem::SetFlag(std::uint8_t bit, bool on) {
  // header_[3] is the FLG byte.
  header_[3] = static_cast<std::uint8_t>(on ? header_[3] | bit : header_[3] & ~bit);
}

void TAbGzipItem::SetExtraField(std::string value) {
  // The extra field's length is stored in 16 bits, so anything longer is cut to 65535 bytes.
  if (value.size() > 0xFFFF) value.resize(0xFFFF);
  extra_ = std::move(value);
  SetFlag(kFlagExtra, !extra_.empty());
}

void TAbGzipItem::SetComment(std::string value) {
  comment_ = std::move(value);
  SetFlag(kFlagComment, !comment_.empty());
}

void TAbGzipItem::SetStoredName(const std::string& value) {
  TAbArchiveItem::SetStoredName(value);
  // name_bytes_ holds the raw bytes that WriteHeader writes. ReadHeader fills it from the stream
  // and decodes a separate display name.
  name_bytes_ = value;
  SetFlag(kFlagName, !value.empty());
}

DateTime TAbGzipItem::ModifiedAt() const { return UnixToDateTime(Mtime()); }

void TAbGzipItem::SetModifiedAt(DateTime value) { SetUnixMtime(DateTimeToUnix(value)); }

void TAbGzipItem::SetUnixMtime(std::int64_t seconds) {
  // The field holds 32 bits; 0 means "no time" to every reader.
  SetMtime(seconds < 0 || seconds > 0xFFFFFFFF ? 0 : static_cast<std::uint32_t>(seconds));
}

std::uint16_t TAbGzipItem::DosDate() const {
  // DateTimeToDos puts the date in the high 16 bits and the time in the low 16 bits.
  return static_cast<std::uint16_t>(DateTimeToDos(ModifiedAt()) >> 16);
}

std::uint16_t TAbGzipItem::DosTime() const {
  return static_cast<std::uint16_t>(DateTimeToDos(ModifiedAt()) & 0xFFFF);
}

void TAbGzipItem::SetDosDate(std::uint16_t value) {
  // Each setter rebuilds the time from the other half's current value. A result outside the 32-bit
  // field becomes 0.
  SetModifiedAt(DosToDateTime(value, DosTime()));
}

void TAbGzipItem::SetDosTime(std::uint16_t value) {
  SetModifiedAt(DosToDateTime(DosDate(), value));
}

bool TAbGzipItem::ReadHeader(Stream& stream) {
  const std::int64_t start = stream.Position();
  gzip::FixedHeader fixed;
  // A stream that does not start a member returns false rather than raising; the position is left
  // wherever that read stopped.
  if (stream.Read(fixed.data(), kFixedHeaderSize) != kFixedHeaderSize || !IsMemberStart(fixed)) {
    return false;
  }
  // Bits 0x20, 0x40 and 0x80 are named in hex in the message, e.g. "0xE0" when all three are set.
  if ((fixed[3] & kReservedFlags) != 0) {
    char flags[8];
    std::snprintf(flags, sizeof flags, "0x%02X", fixed[3] & kReservedFlags);
    FailHeader(start, std::string("sets the reserved flag bits ") + flags);
  }
  header_ = fixed;
  // The header CRC, when there is one, covers every byte before it.
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, fixed.data(), kFixedHeaderSize);
  const char nul = 0;
  extra_.clear();
  if ((Flags() & kFlagExtra) != 0) {
    std::uint8_t length[2];
    ReadExactly(stream, length, 2, start);
    // The length is little-endian, so the field holds at most 65535 bytes.
    extra_.resize(static_cast<std::size_t>(length[0] | length[1] << 8));
    ReadExactly(stream, extra_.data(), static_cast<std::int64_t>(extra_.size()), start);
    UpdateCrc32(crc, length, 2);
    UpdateCrc32(crc, extra_.data(), static_cast<std::int64_t>(extra_.size()));
  }
  name_bytes_ = (Flags() & kFlagName) != 0 ? ReadZeroTerminated(stream) : std::string();
  if ((Flags() & kFlagName) != 0) {
    UpdateCrc32(crc, name_bytes_.data(), static_cast<std::int64_t>(name_bytes_.size()));
    // ReadZeroTerminated consumes the NUL without returning it, so the NUL is added to the CRC
    // separately.
    UpdateCrc32(crc, &nul, 1);
  }
  // A name field that holds nothing names nothing: the member is named as one without it.
  TAbArchiveItem::SetStoredName(name_bytes_.empty() ? std::string("unknown")
                                                    : DecodeName(name_bytes_));
  comment_ = (Flags() & kFlagComment) != 0 ? ReadZeroTerminated(stream) : std::string();
  if ((Flags() & kFlagComment) != 0) {
    UpdateCrc32(crc, comment_.data(), static_cast<std::int64_t>(comment_.size()));
    UpdateCrc32(crc, &nul, 1);
  }
  if ((Flags() & kFlagHeaderCrc) != 0) {
    std::uint8_t stored[2];
    ReadExactly(stream, stored, 2, start);
    const unsigned expected = stored[0] | stored[1] << 8;
    // The running CRC-32 is complemented to finish it, and only its low 16 bits are stored.
    const unsigned computed = ~crc & 0xFFFF;
    if (expected != computed) {
      char values[64];
      std::snprintf(values, sizeof values, "fails its CRC (stored 0x%04X, computed 0x%04X)",
                    expected, computed);
      FailHeader(start, values);
    }
  }
  std::string disk_path = StoredName();
  for (char& c : disk_path) {
    // The disk path uses backslashes where the stored name has forward slashes.
    if (c == '/') c = '\\';
  }
  SetDiskPath(disk_path);
  SetAction(actNone);
  return true;
}

void TAbGzipItem::WriteHeader(Stream& stream) {
  // The ID and method bytes are set again so a header taken from a read member is written as a
  // plain deflate member.
  header_[0] = kId1;
  header_[1] = kId2;
  header_[2] = kMethodDeflate;
  // No header CRC is written, so its flag must be clear, or a reader would take the next two bytes
  // as one. The reserved bits are cleared too.
  header_[3] &= static_cast<std::uint8_t>(~(kFlagHeaderCrc | kFlagEncrypted | 0x40 | 0x80));
  stream.WriteBuffer(header_.data(), kFixedHeaderSize);
  if ((Flags() & kFlagExtra) != 0) {
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(extra_.size()),
                                    static_cast<std::uint8_t>(extra_.size() >> 8)};
    stream.WriteBuffer(length, 2);
    stream.WriteBuffer(extra_.data(), static_cast<std::int64_t>(extra_.size()));
  }
  const char nul = 0;
  if ((Flags() & kFlagName) != 0) {
    stream.WriteBuffer(name_bytes_.data(), static_cast<std::int64_t>(name_bytes_.size()));
    stream.WriteBuffer(&nul, 1);
  }
  if ((Flags() & kFlagComment) != 0) {
    stream.WriteBuffer(comment_.data(), static_cast<std::int64_t>(comment_.size()));
    stream.WriteBuffer(&nul, 1);
  }
}

void TAbGzipItem::Measure() const {
  // measure_ is moved out and cleared before the call, so the measurement runs at most once. A
  // measure that throws is not retried.
  if (!measure_) return;
  const ContentMeasure measure = std::move(measure_);
  measure_ = nullptr;
  const auto [size, crc] = measure();
  // Only the measured values change: the item is the same member as before.
  auto& self = const_cast<TAbGzipItem&>(*this);
  // The base setters are used because the member's own setters exist to drop a pending measure.
  self.TAbArchiveItem::SetUnpackedSize(size);
  self.TAbArchiveItem::SetCrc32(crc);
}

std::int64_t TAbGzipItem::UnpackedSize() const {
  // Each read of the size or the CRC first runs any pending measure.
  Measure();
  return TAbArchiveItem::UnpackedSize();
}

std::uint32_t TAbGzipItem::Crc32() const {
  Measure();
  return TAbArchiveItem::Crc32();
}

void TAbGzipItem::SetUnpackedSize(std::int64_t value) {
  // An explicit value replaces a pending measure, so a later read does not overwrite it.
  measure_ = nullptr;
  TAbArchiveItem::SetUnpackedSize(value);
}

void TAbGzipItem::SetCrc32(std::uint32_t value) {
  measure_ = nullptr;
  TAbArchiveItem::SetCrc32(value);
}

}  // namespace kovlin
