// What extracting and testing an entry do with its local header: the version check, finding
// the header, and the comparison of a test run.
#pragma once

#include "zip/zip_archive.h"
#include "zip/zip_item.h"
#include "zip/zip_records.h"

namespace kovlin {

// The highest format version this engine extracts; only the low byte of the version needed
// counts (the high byte names the writer's host system).
inline constexpr int kHighestVersionExtracted = 63;

// EAbZipVersion when the entry needs a newer version.
void CheckVersionNeeded(const TAbZipItem& item);

// Moves a stream of the archive (its own, or another reading the same file) to the entry's
// local header; in a set of volumes, on the entry's own volume.
void SeekLocalHeader(Stream& archive_stream, const TAbZipItem& item);

// EAbZipInvalidLFH, naming the field, both values and the header's offset, when the local
// header differs from the central record in: the name (byte for byte, or as decoded where the
// two records spell it differently), the flags (the encryption flag named apart), the whole
// method field, the AES field of a method-99 entry (version, key length, method), the version
// needed (all 16 bits; a local 4.5 beside a local Zip64 field is that field's own need), DOS
// time, DOS date, CRC-32, the sizes (from a local Zip64 field when there is one, which must
// then hold both). With flag bit 3 the CRC-32 and sizes follow the data, and the local
// header's copies are not compared.
void CheckLocalHeaderMatches(const TAbZipLocalFileHeader& local, const TAbZipItem& item);

}  // namespace kovlin
