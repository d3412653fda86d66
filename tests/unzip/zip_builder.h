// Hand-built ZIP archives for the extraction tests. Every header field is the test's to set,
// and the local header's fields apart from the central record's, so that each odd value and
// each mismatch can be made on purpose.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream.h"
#include "zip/zip_archive.h"

namespace kovlin::test {

std::uint32_t Crc32Of(std::string_view data);
// Raw deflate data (no zlib wrapper) made by zlib.
std::string ZlibDeflate(std::string_view plain, int level = 6);
// Traditional encryption with a fixed encryption header: ten filler bytes, then the top two
// bytes of the check value, so that which wrong passwords pass the check never changes.
std::string EncryptTraditional(std::string_view data, std::string_view password,
                               std::uint32_t check_value, std::uint8_t filler = 0x5A);
// Text of the given size that deflates well but not to nothing.
std::string SampleText(std::size_t size);

// 2020-05-17 12:34:56.
inline constexpr std::uint16_t kSampleDosDate = (40 << 9) | (5 << 5) | 17;
inline constexpr std::uint16_t kSampleDosTime = (12 << 11) | (34 << 5) | (56 / 2);

struct HeaderFields {
  std::uint16_t version_needed = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = kSampleDosTime;
  std::uint16_t date = kSampleDosDate;
  std::uint32_t crc = 0;
  std::uint32_t compressed = 0;
  std::uint32_t uncompressed = 0;
  std::string name;
  std::string extra;
};

struct RawEntry {
  HeaderFields central;
  HeaderFields local;
  std::string data;                    // as stored: compressed, then encrypted
  std::uint16_t version_made_by = 20;  // host MS-DOS
  std::uint32_t external_attributes = 0x20;
  bool descriptor = false;  // a data descriptor follows the data
  // Layout on purpose: bytes written before the local header (a stub or a gap), no local header
  // and data of its own at all, and an offset for the central record other than its own.
  std::string gap;
  bool write_local = true;
  std::optional<std::uint32_t> central_offset;
  // Set by BuildZip: where the local header and the data begin.
  std::uint32_t local_offset = 0;
  std::uint32_t data_offset = 0;
};

// A stored (method 0) or deflated (method 8) entry of the text; the local header repeats the
// central record.
RawEntry Entry(const std::string& name, std::string_view plain, std::uint16_t method = 0);
RawEntry FolderEntry(const std::string& name);
// An entry made on Unix (host 3) with the mode in the high 16 bits of its external attributes.
RawEntry UnixEntry(const std::string& name, std::string_view plain, std::uint32_t mode,
                   std::uint16_t method = 0);
// A Unix symbolic link: mode 0120777, the target as its data.
RawEntry LinkEntry(const std::string& name, const std::string& target);
// The extended timestamp sub-field with a modification time (flags 1).
std::string ExtendedTimestampField(std::uint32_t modified);
// The NTFS sub-field with the three times set to one FILETIME.
std::string NtfsTimesField(std::uint64_t file_time);
// The sizes, CRC-32 and flags move to a data descriptor: flag bit 3, zeros in the local header.
void UseDataDescriptor(RawEntry& entry);
// Encrypts the data and sets flag bit 0 in both headers. The check value is the one a reader
// expects: the local DOS time with flag bit 3, else the CRC-32.
void Encrypt(RawEntry& entry, std::string_view password);
// The Zip64 extended information field with both sizes, as a local header carries it.
std::string Zip64LocalField(std::uint64_t uncompressed, std::uint64_t compressed);

// The archive bytes; fills each entry's offsets.
std::vector<std::uint8_t> BuildZip(std::vector<RawEntry>& entries);

// A loaded archive over a memory copy of the bytes, with the extraction hooks installed.
struct LoadedZip {
  std::unique_ptr<Stream> stream;
  std::unique_ptr<TAbZipArchive> archive;
  TAbZipItem& Item(int index) const;
};
LoadedZip LoadZip(const std::vector<std::uint8_t>& bytes);
// The same over a stream of the test's own.
LoadedZip LoadZipOver(std::unique_ptr<Stream> stream);
// The same over an archive file, opened read-only.
LoadedZip LoadZipFromFile(const std::string& path);

}  // namespace kovlin::test
