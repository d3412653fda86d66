#include "unzip/extract_local_header.h"

#include <cstdint>
#include <span>

#include "archive/errors.h"
#include "platform/little_endian.h"
#include "zip/span_read_stream.h"
#include "zip/zip_constants.h"

namespace kovlin {
namespace {

// The sizes of the local header: a Zip64 field holds both (uncompressed first), otherwise the
// 32-bit fields stand. A Zip64 field too short for both sizes cannot match.
bool LocalSizesMatch(const TAbZipLocalFileHeader& local, const TAbZipItem& item) {
  const std::uint8_t* field = nullptr;
  std::uint16_t field_size = 0;
  if (local.ExtraField().Get(kZip64ExtraFieldId, field, field_size)) {
    if (field_size < kZip64LocalExtraLength) return false;
    LittleEndianReader reader(std::span<const std::uint8_t>(field, field_size));
    const std::uint64_t uncompressed = reader.U64();
    const std::uint64_t compressed = reader.U64();
    return uncompressed == static_cast<std::uint64_t>(item.UnpackedSize()) &&
           compressed == static_cast<std::uint64_t>(item.PackedSize());
  }
  return std::int64_t{local.CompressedSize()} == item.PackedSize() &&
         std::int64_t{local.UncompressedSize()} == item.UnpackedSize();
}

// The version each record needs is the one its own fields need. A local header that carries a
// Zip64 field needs 4.5 for that field alone, while the central record of the same entry may
// need no Zip64 field at all (a writer forced to Zip64 writes small folders so): the local
// version then stands at 4.5 from the same host, and no lower than the central one.
bool LocalVersionMatches(const TAbZipLocalFileHeader& local, const TAbZipItem& item) {
  if (local.VersionNeeded() == item.VersionNeeded()) return true;
  const std::uint16_t central_low = item.VersionNeeded() & 0xFF;
  const bool same_host = (local.VersionNeeded() & 0xFF00) == (item.VersionNeeded() & 0xFF00);
  return same_host && (local.VersionNeeded() & 0xFF) == kVersionZip64 &&
         central_low < kVersionZip64 && local.ExtraField().Has(kZip64ExtraFieldId);
}

}  // namespace

void CheckVersionNeeded(const TAbZipItem& item) {
  if ((item.VersionNeeded() & 0xFF) > kHighestVersionExtracted) throw EAbZipVersion();
}

// In a set of volumes the offset counts from the start of the entry's own volume.
void SeekLocalHeader(Stream& archive_stream, const TAbZipItem& item) {
  if (auto* span = dynamic_cast<TAbSpanReadStream*>(&archive_stream)) {
    span->SeekImage(item.StartDisk(), item.LocalHeaderOffset());
  } else {
    archive_stream.Seek(item.LocalHeaderOffset(), soBeginning);
  }
}

void CheckLocalHeaderMatches(const TAbZipLocalFileHeader& local, const TAbZipItem& item) {
  // With flag bit 3 the writer did not know the CRC-32 and sizes when it wrote the local header
  // (it streamed the entry): they follow the data in a descriptor, and the local fields may
  // hold zeros or anything else. The central record's values count, and decoding checks the
  // CRC-32 of the data against them.
  const bool deferred = (local.BitFlags() & kFlagDataDescriptor) != 0;
  const bool matches =
      LocalVersionMatches(local, item) && local.BitFlags() == item.BitFlags() &&
      local.LastModFileTime() == item.DosTime() && local.LastModFileDate() == item.DosDate() &&
      (deferred || (local.Crc32() == item.Crc32() && LocalSizesMatch(local, item))) &&
      local.FileName() == item.RawName();
  if (!matches) throw EAbZipInvalidLFH();
}

}  // namespace kovlin
