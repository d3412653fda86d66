#include "zip/zip_damage.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/little_endian.h"
#include "zip/zip_constants.h"
#include "zip/zip_open.h"

namespace kovlin {
namespace {

// The fixed part of a record at the position, or nothing when the file ends inside it.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> FixedPartAt(Stream& stream, std::int64_t position) {
  std::array<std::uint8_t, N> bytes{};
  if (ReadAt(stream, position, bytes.data(), N) != static_cast<std::int64_t>(N)) {
    return std::nullopt;
  }
  return bytes;
}

template <std::size_t N>
LittleEndianReader ReaderOf(const std::array<std::uint8_t, N>& bytes) {
  return LittleEndianReader(std::span<const std::uint8_t>(bytes.data(), N));
}

// The compressed size a local header's Zip64 sub-field gives (uncompressed first, then
// compressed), or nothing.
std::optional<std::uint64_t> LocalZip64CompressedSize(Stream& stream, std::int64_t extra_start,
                                                      std::uint16_t extra_length) {
  std::vector<std::uint8_t> extra(extra_length);
  if (ReadAt(stream, extra_start, extra.data(), extra_length) != extra_length) return std::nullopt;
  LittleEndianReader r{std::span<const std::uint8_t>(extra)};
  while (r.Has(kExtraFieldHeaderLength)) {
    const std::uint16_t id = r.U16();
    const std::uint16_t size = r.U16();
    if (!r.Has(size)) return std::nullopt;
    if (id == kZip64ExtraFieldId && size >= kZip64LocalExtraLength) {
      r.Skip(8);
      return r.U64();
    }
    r.Skip(size);
  }
  return std::nullopt;
}

// Where the data of an entry whose size follows it (flag bit 3, sizes 0 in the header) ends:
// at the first descriptor signature whose compressed size is the distance from the data's
// start. Nothing when the file ends first.
std::optional<std::int64_t> StreamedDataEnd(Stream& stream, std::int64_t data_start,
                                            std::int64_t size) {
  constexpr std::int64_t kBlock = 64 * 1024;
  constexpr std::int64_t kOverlap = 12;  // signature, CRC-32, compressed size
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlock + kOverlap));
  for (std::int64_t start = data_start; start < size; start += kBlock) {
    const std::int64_t got = ReadAt(stream, start, block.data(), kBlock + kOverlap);
    for (std::int64_t i = 0; i + kOverlap <= got && i < kBlock; ++i) {
      LittleEndianReader r(std::span<const std::uint8_t>(block.data() + i, kOverlap));
      if (r.U32() != kDataDescriptorSignature) continue;
      r.Skip(4);
      if (r.U32() == static_cast<std::uint64_t>(start + i - data_start)) return start + i;
    }
  }
  return std::nullopt;
}

// The end of the local entry at the position (header, data, descriptor), or nothing when the
// file ends inside it.
std::optional<std::int64_t> LocalEntryEnd(Stream& stream, std::int64_t position,
                                          std::int64_t size) {
  const auto fixed = FixedPartAt<kLocalFileHeaderLength>(stream, position);
  if (!fixed) return std::nullopt;
  LittleEndianReader r = ReaderOf(*fixed);
  r.Skip(4 + 2);  // signature, version needed
  const std::uint16_t flags = r.U16();
  r.Skip(2 + 2 + 2 + 4);  // method, time, date, CRC-32
  const std::uint32_t compressed = r.U32();
  r.Skip(4);  // uncompressed size
  const std::uint16_t name_length = r.U16();
  const std::uint16_t extra_length = r.U16();
  const std::int64_t extra_start = position + kLocalFileHeaderLength + name_length;
  const std::int64_t data_start = extra_start + extra_length;
  if (data_start > size) return std::nullopt;
  std::optional<std::int64_t> data_end;
  const bool streamed = (flags & kFlagDataDescriptor) != 0;
  if (compressed == kZip32Escape) {
    if (auto wide = LocalZip64CompressedSize(stream, extra_start, extra_length)) {
      if (*wide <= static_cast<std::uint64_t>(size - data_start)) {
        data_end = data_start + static_cast<std::int64_t>(*wide);
      }
    }
  } else if (streamed && compressed == 0) {
    data_end = StreamedDataEnd(stream, data_start, size);
  } else if (compressed <= static_cast<std::uint64_t>(size - data_start)) {
    data_end = data_start + compressed;
  }
  if (!data_end || !streamed) return data_end;
  // The descriptor: its signature is optional; 4-byte sizes are taken, as nearly every writer
  // of a streamed entry under 4 GiB uses them.
  const auto signature = FixedPartAt<4>(stream, *data_end);
  const bool signed_descriptor =
      signature && ReaderOf(*signature).U32() == kDataDescriptorSignature;
  const std::int64_t end = *data_end + (signed_descriptor ? kDataDescriptorLength : 12);
  if (end > size) return std::nullopt;
  return end;
}

// The end of a central record, Zip64 end record or locator at the position, or nothing.
std::optional<std::int64_t> DirectoryRecordEnd(Stream& stream, std::uint32_t signature,
                                               std::int64_t position, std::int64_t size) {
  std::int64_t end = 0;
  if (signature == kCentralFileHeaderSignature) {
    const auto fixed = FixedPartAt<kCentralFileHeaderLength>(stream, position);
    if (!fixed) return std::nullopt;
    LittleEndianReader r = ReaderOf(*fixed);
    r.Skip(28);  // up to the lengths of name, extra block and comment
    const std::int64_t lengths = std::int64_t{r.U16()} + r.U16() + r.U16();
    end = position + kCentralFileHeaderLength + lengths;
  } else if (signature == kZip64EndOfCentralDirSignature) {
    const auto fixed = FixedPartAt<12>(stream, position);
    if (!fixed) return std::nullopt;
    LittleEndianReader r = ReaderOf(*fixed);
    r.Skip(4);
    const std::uint64_t rest = r.U64();
    if (rest > static_cast<std::uint64_t>(size)) return std::nullopt;
    end = position + 12 + static_cast<std::int64_t>(rest);
  } else if (signature == kZip64EndOfCentralDirLocatorSignature) {
    end = position + kZip64EndOfCentralDirLocatorLength;
  } else {
    return std::nullopt;
  }
  if (end > size) return std::nullopt;
  return end;
}

std::string At(std::int64_t position) { return " at byte " + std::to_string(position); }

}  // namespace

bool StartsWithLocalHeader(Stream& stream) {
  const std::int64_t noted = stream.Position();
  std::array<std::uint8_t, 8> first{};
  const std::int64_t got = ReadAt(stream, 0, first.data(), 8);
  stream.Seek(noted, soBeginning);
  if (got < 4) return false;
  LittleEndianReader r(std::span<const std::uint8_t>(first.data(), static_cast<std::size_t>(got)));
  std::uint32_t signature = r.U32();
  if (signature == kSingleVolumeMarker && r.Has(4)) signature = r.U32();
  return signature == kLocalFileHeaderSignature;
}

std::string DescribeMissingEndRecord(Stream& stream) {
  const std::int64_t noted = stream.Position();
  const std::int64_t size = stream.Seek(0, soEnd);
  std::int64_t good_end = 0;
  std::string found;
  for (;;) {
    const auto signature_bytes = FixedPartAt<4>(stream, good_end);
    if (!signature_bytes) break;
    const std::uint32_t signature = ReaderOf(*signature_bytes).U32();
    std::optional<std::int64_t> end;
    if (signature == kSingleVolumeMarker && good_end == 0) {
      end = 4;
    } else if (signature == kLocalFileHeaderSignature) {
      end = LocalEntryEnd(stream, good_end, size);
    } else if (signature == kEndOfCentralDirSignature) {
      // The end record was not taken, so its comment runs past the end of the file (or the
      // record itself is cut short).
      if (const auto record = FixedPartAt<kEndOfCentralDirLength>(stream, good_end)) {
        LittleEndianReader r = ReaderOf(*record);
        r.Skip(kEndOfCentralDirCommentLengthOffset);
        found = "; the end record" + At(good_end) + " announces a comment of " +
                std::to_string(r.U16()) + " bytes where " +
                std::to_string(size - good_end - kEndOfCentralDirLength) + " follow";
      }
      break;
    } else {
      end = DirectoryRecordEnd(stream, signature, good_end, size);
    }
    if (!end) break;
    good_end = *end;
  }
  stream.Seek(noted, soBeginning);
  return "the file is damaged or cut short (no usable end of central directory record" + found +
         "; the last whole record ends at byte " + std::to_string(good_end) + " of " +
         std::to_string(size) + ")";
}

}  // namespace kovlin
