#include "unzip/extract_local_header.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "archive/errors.h"
#include "platform/little_endian.h"
#include "zip/aes_field.h"
#include "zip/span_read_stream.h"
#include "zip/zip_constants.h"

namespace kovlin {
namespace {

std::string Number(std::uint64_t value) { return std::to_string(value); }

std::string Hex(std::uint64_t value) {
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "0x%llX", static_cast<unsigned long long>(value));
  return text.data();
}

// A field on which the two records disagree: its name and both values, as the message shows.
struct Disagreement {
  std::string field;
  std::string local;
  std::string central;
};

// The sizes of the local header: a Zip64 field holds both (uncompressed first), otherwise the
// 32-bit fields stand. A Zip64 field too short for both sizes cannot match.
std::optional<Disagreement> SizesDisagree(const TAbZipLocalFileHeader& local,
                                          const TAbZipItem& item) {
  const auto unpacked = static_cast<std::uint64_t>(item.UnpackedSize());
  const auto packed = static_cast<std::uint64_t>(item.PackedSize());
  const std::uint8_t* field = nullptr;
  std::uint16_t field_size = 0;
  if (local.ExtraField().Get(kZip64ExtraFieldId, field, field_size)) {
    if (field_size < kZip64LocalExtraLength) {
      return Disagreement{"Zip64 field", Number(field_size) + " bytes",
                          "both sizes (" + Number(kZip64LocalExtraLength) + " bytes)"};
    }
    LittleEndianReader reader(std::span<const std::uint8_t>(field, field_size));
    const std::uint64_t uncompressed = reader.U64();
    const std::uint64_t compressed = reader.U64();
    if (uncompressed != unpacked) {
      return Disagreement{"Zip64 uncompressed size", Number(uncompressed), Number(unpacked)};
    }
    if (compressed != packed) {
      return Disagreement{"Zip64 compressed size", Number(compressed), Number(packed)};
    }
    return std::nullopt;
  }
  if (local.UncompressedSize() != unpacked) {
    return Disagreement{"uncompressed size", Number(local.UncompressedSize()), Number(unpacked)};
  }
  if (local.CompressedSize() != packed) {
    return Disagreement{"compressed size", Number(local.CompressedSize()), Number(packed)};
  }
  return std::nullopt;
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

// The AES field says how an entry of method 99 was encrypted and compressed; a local one that
// says otherwise (another key length, another method) is not the entry the directory lists.
std::optional<Disagreement> AesFieldsDisagree(const TAbZipLocalFileHeader& local,
                                              const TAbZipItem& item) {
  if (item.Method() != kMethodAes) return std::nullopt;
  const std::optional<AesFieldInfo> central = ReadAesField(item.CentralExtra());
  const std::optional<AesFieldInfo> local_field = ReadAesField(local.ExtraField());
  const auto describe = [](const std::optional<AesFieldInfo>& info) -> std::string {
    if (!info) return "none";
    return "AE-" + Number(info->version) + ", " +
           Number(static_cast<std::uint64_t>(AesKeyLength(info->strength)) * 8) +
           "-bit key, method " + Number(info->method);
  };
  // Neither record with a valid field: the entry's method is unknown, which decoding says.
  if (!central && !local_field) return std::nullopt;
  if (!central || !local_field || central->version != local_field->version ||
      central->strength != local_field->strength || central->method != local_field->method) {
    return Disagreement{"AES field", describe(local_field), describe(central)};
  }
  return std::nullopt;
}

// The same name, byte for byte or spelled otherwise (a code page in one record, UTF-8 or the
// Unicode Path sub-field in the other).
bool NamesMatch(const TAbZipLocalFileHeader& local, const TAbZipItem& item) {
  if (local.FileName() == item.RawName()) return true;
  const std::string central_raw(item.RawName());
  return item.DecodeNameOf(local.FileName(), local.BitFlags(), local.ExtraField()) ==
         item.DecodeNameOf(central_raw, item.BitFlags(), item.CentralExtra());
}

std::optional<Disagreement> FirstDisagreement(const TAbZipLocalFileHeader& local,
                                              const TAbZipItem& item) {
  if (!NamesMatch(local, item)) {
    return Disagreement{"name", "\"" + local.FileName() + "\"",
                        "\"" + std::string(item.RawName()) + "\""};
  }
  if ((local.BitFlags() & kFlagEncrypted) != (item.BitFlags() & kFlagEncrypted)) {
    const auto said = [](std::uint16_t flags) {
      return (flags & kFlagEncrypted) != 0 ? std::string("encrypted") : "not encrypted";
    };
    return Disagreement{"encryption flag", said(local.BitFlags()), said(item.BitFlags())};
  }
  if (local.BitFlags() != item.BitFlags()) {
    return Disagreement{"flags", Hex(local.BitFlags()), Hex(item.BitFlags())};
  }
  if (local.CompressionMethod() != item.CompressionMethod()) {
    return Disagreement{"method", Number(local.CompressionMethod()),
                        Number(item.CompressionMethod())};
  }
  if (auto aes = AesFieldsDisagree(local, item)) return aes;
  if (!LocalVersionMatches(local, item)) {
    return Disagreement{"version needed", Hex(local.VersionNeeded()), Hex(item.VersionNeeded())};
  }
  if (local.LastModFileTime() != item.DosTime()) {
    return Disagreement{"time", Hex(local.LastModFileTime()), Hex(item.DosTime())};
  }
  if (local.LastModFileDate() != item.DosDate()) {
    return Disagreement{"date", Hex(local.LastModFileDate()), Hex(item.DosDate())};
  }
  // With flag bit 3 the writer did not know the CRC-32 and sizes when it wrote the local header
  // (it streamed the entry): they follow the data in a descriptor, and the local fields may
  // hold zeros or anything else. The central record's values count, and decoding checks the
  // CRC-32 of the data against them.
  if ((local.BitFlags() & kFlagDataDescriptor) != 0) return std::nullopt;
  if (local.Crc32() != item.Crc32()) {
    return Disagreement{"CRC-32", Hex(local.Crc32()), Hex(item.Crc32())};
  }
  return SizesDisagree(local, item);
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
  const std::optional<Disagreement> differs = FirstDisagreement(local, item);
  if (!differs) return;
  throw EAbZipInvalidLFH("the " + differs->field + " of the local header at byte " +
                         Number(static_cast<std::uint64_t>(item.LocalHeaderOffset())) + " is " +
                         differs->local + ", the central record's " + differs->central);
}

}  // namespace kovlin
