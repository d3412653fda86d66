// Extracting and testing one ZIP entry: find its data behind the local header, decrypt it when
// the entry is encrypted, decode it by its method, check the CRC-32, and place the result in a
// file or a stream. These are the routines the components install as a ZIP archive's
// extraction hooks (InstallZipExtractionHooks).
//
// Every object made for an entry lives for that one call and is freed on every path. The only
// lasting effects on the archive are a password taken from OnNeedPassword and, after a user
// abort while extracting to a file, the status statInvalid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/stream.h"
#include "unzip/output_stream.h"
#include "unzip/subset_stream.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"
#include "zip/zip_records.h"

namespace kovlin {

// A stream of the entry's compressed bytes, decrypted when the entry is encrypted; it owns
// everything beneath it except the archive's stream. Reads the local header on the way, so a
// newer version (EAbZipVersion), a wrong header signature (EAbZipInvalid), a local header that
// disagrees with the central record (CheckLocalHeaderMatches, EAbZipInvalidLFH) or a password
// failure (see unzip/extract_password.h) raises before anything is decoded.
std::unique_ptr<Stream> OpenZipItemData(TAbZipArchive& archive, const TAbZipItem& item);

// The entry's data as it stands in the archive, read through archive_stream (the archive's own
// stream, or another on the same file): the version checked (EAbZipVersion), the local header
// read into local and compared with the central record (EAbZipInvalid for a wrong signature or
// data that would run past the entry's extent, EAbZipInvalidLFH for a disagreement), nothing
// decrypted. The view reads archive_stream, which stays the caller's.
//
// Extraction and a test check the local header alike: a header that says another name, size,
// method or encryption than the directory is damage, and an entry read through it would be
// some other data than the one listed.
std::unique_ptr<TAbUnzipSubsetStream> OpenZipItemRawData(Stream& archive_stream,
                                                         const TAbZipItem& item,
                                                         TAbZipLocalFileHeader& local);

// An AES entry's data (the raw view OpenZipItemRawData gave) decrypted with this one password;
// null when the password fails the entry's check. An entry without a valid AES field raises
// EAbZipInvalidMethod.
std::unique_ptr<Stream> OpenAesItemData(const TAbZipItem& item,
                                        std::unique_ptr<TAbUnzipSubsetStream> data,
                                        std::string_view password);

// Decodes the whole entry from data into the destination, stopped at the declared size, with
// each new percentage told to progress (an abort it asks for raises EAbUserAbort once the block
// is written), and answers whether the entry came out sound: the CRC-32 matched and exactly the
// declared size came (output that would run past it stops the decoder and answers false). An
// entry of uncompressed size 0 decodes nothing and matches. A method without a decoder raises
// EAbZipInvalidMethod.
bool DecodeMatchingCrc(const TAbZipItem& item, Stream& data, Stream& destination,
                       const TAbUnzipOutputStream::ProgressCallback& progress);

// What a CRC-32 mismatch does: OnProcessItemFailure (ptExtract, ecRizozoza, code 19) when that
// is set, otherwise EAbZipBadCRC.
void ReportBadCrc(TAbZipArchive& archive, TAbZipItem& item);

// Decodes the whole entry from data into the destination, with progress through the archive's
// OnProgress, and checks the CRC-32. An entry of uncompressed size 0 decodes nothing and is not
// checked. A mismatch goes to OnProcessItemFailure (ptExtract, ecRizozoza, code 19) when that is
// set, and the call returns normally; otherwise it raises EAbZipBadCRC. A method without a
// decoder raises EAbZipInvalidMethod.
void DecodeZipItem(TAbZipArchive& archive, TAbZipItem& item, Stream& data, Stream& destination);

// Writes the entry's bytes at the destination's position; a missing destination raises
// EAbBadStream. The destination stays the caller's.
void ExtractZipItem(TAbZipArchive& archive, TAbZipItem& item, Stream* destination);

// Creates the folder of a folder entry (with its parents), or the file of any other entry (an
// existing file or link of that name is replaced, never written through), and gives it the
// entry's time and attributes (failures of those two are ignored; a folder's wait for the end
// of the archive's ExtractFiles, see TAbArchive::StampExtractedFolder). The file appears only
// once its content is complete: a failure leaves no partial file, and one before the data
// verified (version, header, password) creates nothing at all. A CRC-32 mismatch reported
// through OnProcessItemFailure still leaves the file where nothing stood, but never replaces
// what stood there. A user abort sets the archive's status to statInvalid before it goes on to
// the caller.
void ExtractZipItemToFile(TAbZipArchive& archive, TAbZipItem& item, const std::string& file_name);

// Compares the local header with the central record (EAbZipInvalidLFH at a difference, see
// CheckLocalHeaderMatches), then decodes the entry into a sink that keeps nothing but its last
// 33 KiB. Returns normally when the entry passed.
void TestZipItem(TAbZipArchive& archive, TAbZipItem& item);

// Sets the archive's ExtractHelper, ExtractToStreamHelper and TestHelper to the routines above,
// and its PlanHelper to decoding ahead (unzip/decode_ahead.h): a planned entry that a worker
// decoded is written and told from what the worker kept, with the same bytes, events and
// failures as when decoded here.
void InstallZipExtractionHooks(TAbZipArchive& archive);

}  // namespace kovlin
