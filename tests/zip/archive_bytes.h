// ZIP archives assembled byte by byte for the opening tests: stored entries, the central
// directory and the end records, with the knobs that the reader's edge cases need (a stub in
// front, a comment, a forced Zip64 end record, bytes between the locator and the end record,
// values of the end record overridden).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deflate/crc32.h"
#include "platform/little_endian.h"
#include "platform/stream.h"
#include "zip/zip_item.h"
#include "zip/zip_records.h"

namespace kovlin::test {

struct BuiltEntry {
  std::string name;
  std::string content;
  std::uint32_t start_disk = 0;
};

struct BuildOptions {
  std::string prefix;         // bytes in front of the first entry (offsets count them)
  std::string comment;        // the archive comment
  bool zip64 = false;         // escape the end record's values into a Zip64 record
  std::string locator_gap;    // bytes between the Zip64 locator and the end record
  bool drop_locator = false;  // a Zip64 end record without its locator
  std::optional<std::uint32_t> disk_number;
  std::optional<std::uint64_t> total_entries;
  std::optional<std::uint64_t> directory_offset;
  std::string trailer;  // bytes after the end record's comment

  // Chained setters, since designated initializers leave -Wextra unhappy about the rest.
  BuildOptions& Prefix(std::string value) {
    prefix = std::move(value);
    return *this;
  }
  BuildOptions& Comment(std::string value) {
    comment = std::move(value);
    return *this;
  }
  BuildOptions& Zip64(std::string gap = {}) {
    zip64 = true;
    locator_gap = std::move(gap);
    return *this;
  }
  BuildOptions& DropLocator() {
    drop_locator = true;
    return *this;
  }
  BuildOptions& DiskNumber(std::uint32_t value) {
    disk_number = value;
    return *this;
  }
  BuildOptions& TotalEntries(std::uint64_t value) {
    total_entries = value;
    return *this;
  }
  BuildOptions& DirectoryOffset(std::uint64_t value) {
    directory_offset = value;
    return *this;
  }
};

inline std::vector<std::uint8_t> BuildArchive(const std::vector<BuiltEntry>& entries,
                                              const BuildOptions& options = {}) {
  MemoryStream out;
  out.WriteBuffer(options.prefix.data(), static_cast<std::int64_t>(options.prefix.size()));
  std::vector<std::unique_ptr<TAbZipItem>> items;
  for (const BuiltEntry& entry : entries) {
    auto item = std::make_unique<TAbZipItem>();
    item->SetStoredName(entry.name);
    item->SetMethod(0);
    item->SetBitFlags(0);
    item->SetDosDate(0x5A8F);
    item->SetDosTime(0x6B25);
    std::uint32_t crc = 0xFFFFFFFF;
    UpdateCrc32(crc, entry.content.data(), static_cast<std::int64_t>(entry.content.size()));
    item->SetCrc32(~crc);
    item->SetUnpackedSize(static_cast<std::int64_t>(entry.content.size()));
    item->SetPackedSize(static_cast<std::int64_t>(entry.content.size()));
    item->SetLocalHeaderOffset(out.Position());
    item->WriteLocalHeader(out);
    out.WriteBuffer(entry.content.data(), static_cast<std::int64_t>(entry.content.size()));
    item->SetStartDisk(entry.start_disk);
    items.push_back(std::move(item));
  }
  const std::uint64_t directory_offset = static_cast<std::uint64_t>(out.Position());
  for (const auto& item : items) item->WriteDirectoryEntry(out);
  const std::uint64_t directory_size =
      static_cast<std::uint64_t>(out.Position()) - directory_offset;
  const std::uint64_t total = options.total_entries.value_or(items.size());
  const std::uint64_t offset = options.directory_offset.value_or(directory_offset);
  const std::uint32_t disk = options.disk_number.value_or(0);

  std::vector<std::uint8_t> tail;
  LittleEndianWriter w(tail);
  if (options.zip64) {
    const std::uint64_t zip64_offset = static_cast<std::uint64_t>(out.Position());
    w.U32(kZip64EndOfCentralDirSignature);
    w.U64(kZip64EndOfCentralDirSizeValue);
    w.U16(kVersionZip64);
    w.U16(kVersionZip64);
    w.U32(disk);
    w.U32(disk);
    w.U64(total);
    w.U64(total);
    w.U64(directory_size);
    w.U64(offset);
    if (!options.drop_locator) {
      Zip64EndOfCentralDirLocator locator;
      locator.zip64_record_disk = disk;
      locator.zip64_record_offset = zip64_offset;
      locator.total_disks = disk + 1;
      locator.AppendTo(tail);
    }
    w.Bytes(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(options.locator_gap.data()),
        options.locator_gap.size()));
  }
  w.U32(kEndOfCentralDirSignature);
  w.U16(options.zip64 ? kZip16Escape : static_cast<std::uint16_t>(disk));
  w.U16(options.zip64 ? kZip16Escape : static_cast<std::uint16_t>(disk));
  w.U16(options.zip64 ? kZip16Escape : static_cast<std::uint16_t>(total));
  w.U16(options.zip64 ? kZip16Escape : static_cast<std::uint16_t>(total));
  w.U32(options.zip64 ? kZip32Escape : static_cast<std::uint32_t>(directory_size));
  w.U32(options.zip64 ? kZip32Escape : static_cast<std::uint32_t>(offset));
  w.U16(static_cast<std::uint16_t>(options.comment.size()));
  out.WriteBuffer(tail.data(), static_cast<std::int64_t>(tail.size()));
  out.WriteBuffer(options.comment.data(), static_cast<std::int64_t>(options.comment.size()));
  out.WriteBuffer(options.trailer.data(), static_cast<std::int64_t>(options.trailer.size()));
  return out.Data();
}

inline std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace kovlin::test
