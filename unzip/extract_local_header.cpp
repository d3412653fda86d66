#include "unzip/extract_local_header.h"

#include <cstdint>
#include <span>

#include "archive/errors.h"
#include "platform/little_endian.h"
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

}  // namespace

void CheckVersionNeeded(const TAbZipItem& item) {
  if ((item.VersionNeeded() & 0xFF) > kHighestVersionExtracted) throw EAbZipVersion();
}

void SeekLocalHeader(TAbZipArchive& archive, const TAbZipItem& item) {
  archive.Stream()->Seek(item.LocalHeaderOffset(), soBeginning);
}

void CheckLocalHeaderMatches(const TAbZipLocalFileHeader& local, const TAbZipItem& item) {
  const bool matches = local.VersionNeeded() == item.VersionNeeded() &&
                       local.BitFlags() == item.BitFlags() &&
                       local.LastModFileTime() == item.DosTime() &&
                       local.LastModFileDate() == item.DosDate() && local.Crc32() == item.Crc32() &&
                       LocalSizesMatch(local, item) && local.FileName() == item.RawName();
  if (!matches) throw EAbZipInvalidLFH();
}

}  // namespace kovlin
