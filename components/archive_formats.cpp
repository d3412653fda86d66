/*
 * Builds the one static table of archive formats, one row per kind, and gives lookups into it.
 * Each row pairs the extensions that name a kind with a content check, an optional sniffing check,
 * a factory for its archive object and whether it may be created from nothing. The helpers in the
 * anonymous namespace fit format-specific checks and archive classes to the row's function-pointer
 * types. They also add the rules for files named as executables or tars. Kind detection walks the
 * rows in table order, so the row order decides which sniff answers first.
 */
#include "components/archive_formats.h"

#include <array>

#include "containers/bzip2_archive.h"
#include "containers/bzip2_check.h"
#include "containers/cab_check.h"
#include "containers/codec_archive.h"
#include "containers/codec_check.h"
#include "containers/gzip_archive.h"
#include "containers/gzip_check.h"
#include "containers/tar_archive.h"
#include "containers/tar_check.h"
#include "zip/zip_archive.h"
#include "zip/zip_open.h"

namespace kovlin {
namespace {

// Whether the stream starts with a ZIP record ("PK" and a record's number), where no data
// stands in front of the archive.
bool StartsWithZipRecord(Stream& stream) {
  // Keeps the caller's position so the stream is left where it was, as every ContentCheck must;
  // the read itself always starts at offset 0.
  const std::int64_t noted = stream.Position();
  std::array<std::uint8_t, 2> first{};
  stream.Seek(0, soBeginning);
  // A file shorter than two bytes gives a short read and counts as no ZIP record.
  const bool zip = stream.Read(first.data(), 2) == 2 && first[0] == 'P' && first[1] == 'K';
  stream.Seek(noted, soBeginning);
  return zip;
}

// A program that is a script carries its archive behind it as an executable does: a ZIP
// archive with data in front. A plain ZIP archive is no program.
TAbArchiveType CheckNamedSelfExtracting(Stream& stream) {
  // An answer from the executable check stands as it is.
  const TAbArchiveType executable = CheckSelfExtractingStream(stream);
  // A stream that begins with "PK" is a plain ZIP, which this row must not claim, so it gets the
  // executable check's answer.
  if (executable != kindUnknown || StartsWithZipRecord(stream)) return executable;
  // Data in front of a ZIP archive is taken as ZIP; any other answer from CheckZipStream, such as
  // a spanned ZIP, becomes kindUnknown.
  return CheckZipStream(stream) == kindZip ? kindZip : kindUnknown;
}

// Turns the tar check's yes or no into a kind, so it fits the sniff slot.
TAbArchiveType SniffTar(Stream& stream) { return CheckTarStream(stream) ? kindTar : kindUnknown; }

// A file named as a tar that holds only its end blocks is an empty archive.
TAbArchiveType CheckNamedTar(Stream& stream) {
  // End blocks alone pass only here, when the name promises a tar; sniffing through SniffTar does
  // not accept them.
  return IsEmptyTarStream(stream) ? kindTar : SniffTar(stream);
}

// The third argument (present_tar_entries) is ignored; only the compressed factories take it.
std::unique_ptr<TAbArchive> CreateZip(const std::string& file_name, FileMode mode, bool) {
  return std::make_unique<TAbZipArchive>(file_name, mode);
}

std::unique_ptr<TAbArchive> CreateTar(const std::string& file_name, FileMode mode, bool) {
  return std::make_unique<TAbTarArchive>(file_name, mode);
}

// Both codecs share one check and one empty-tar test, bound here to the format they decode.
TAbArchiveType CheckXzStream(Stream& stream) { return CheckCodecStream(stream, kXzFormat); }
TAbArchiveType CheckZstdStream(Stream& stream) { return CheckCodecStream(stream, kZstdFormat); }
bool XzHoldsEmptyTar(Stream& stream) { return CodecHoldsEmptyTar(stream, kXzFormat); }
bool ZstdHoldsEmptyTar(Stream& stream) { return CodecHoldsEmptyTar(stream, kZstdFormat); }

// One class serves two rows: kHoldsTar is false for the plain compressed row and true for its tar
// row, as CreateCompressed<TAbGzipArchive, true> does for ".TGZ".
template <typename Archive, bool kHoldsTar>
std::unique_ptr<TAbArchive> CreateCompressed(const std::string& file_name, FileMode mode,
                                             bool present_tar_entries) {
  auto archive = std::make_unique<Archive>(file_name, mode);
  // Passes on the browser's InnerTarHandling unchanged.
  archive->SetPresentTarEntries(present_tar_entries);
  archive->SetHoldsTar(kHoldsTar);
  return archive;
}

}  // namespace

// Thirteen rows, one per kind. The rows without a sniff (spanned ZIP and the four compressed tars)
// are reached only through a neighbour's check or a name.
const std::vector<ArchiveFormat>& ArchiveFormats() {
  // A cabinet library that cannot be loaded makes a file of unknown kind "not a cabinet", so it
  // never makes other files fail; a file named as a cabinet reports it.
  static const std::vector<ArchiveFormat> formats = {
      {.kind = kindSelfExtractingZip,
       .extensions = {".EXE"},
       .check = CheckNamedSelfExtracting,
       .sniff = CheckSelfExtractingStream,
       .create = CreateZip},
      {.kind = kindZip,
       .extensions = {".ZIP", ".JAR"},
       .check = CheckZipStream,
       .sniff = CheckZipStream,
       .create = CreateZip,
       .creatable = true},
      {.kind = kindSpannedZip, .check = CheckZipStream, .create = CreateZip},
      {.kind = kindTar,
       .extensions = {".TAR"},
       .check = CheckNamedTar,
       .sniff = SniffTar,
       .create = CreateTar,
       .creatable = true},
      {.kind = kindGzip,
       .extensions = {".GZ"},
       .check = CheckGzipStream,
       .sniff = CheckGzipStream,
       .tar_kind = kindGzippedTar,
       .holds_empty_tar = GzipHoldsEmptyTar,
       .create = CreateCompressed<TAbGzipArchive, false>,
       .creatable = true},
      {.kind = kindGzippedTar,
       .extensions = {".TGZ"},
       .check = CheckGzipStream,
       .create = CreateCompressed<TAbGzipArchive, true>,
       .creatable = true},
      {.kind = kindBzip2,
       .extensions = {".BZ2"},
       .check = CheckBzip2Stream,
       .sniff = CheckBzip2Stream,
       .tar_kind = kindBzippedTar,
       .holds_empty_tar = Bzip2HoldsEmptyTar,
       .create = CreateCompressed<TAbBzip2Archive, false>,
       .creatable = true},
      {.kind = kindBzippedTar,
       .extensions = {".TBZ", ".TBZ2"},
       .check = CheckBzip2Stream,
       .create = CreateCompressed<TAbBzip2Archive, true>,
       .creatable = true},
      {.kind = kindXz,
       .extensions = {".XZ"},
       .check = CheckXzStream,
       .sniff = CheckXzStream,
       .tar_kind = kindXzTar,
       .holds_empty_tar = XzHoldsEmptyTar,
       .create = CreateCompressed<TAbXzArchive, false>,
       .creatable = true},
      {.kind = kindXzTar,
       .extensions = {".TXZ"},
       .check = CheckXzStream,
       .create = CreateCompressed<TAbXzArchive, true>,
       .creatable = true},
      {.kind = kindZstd,
       .extensions = {".ZST"},
       .check = CheckZstdStream,
       .sniff = CheckZstdStream,
       .tar_kind = kindZstdTar,
       .holds_empty_tar = ZstdHoldsEmptyTar,
       .create = CreateCompressed<TAbZstdArchive, false>,
       .creatable = true},
      {.kind = kindZstdTar,
       .extensions = {".TZST", ".TZS"},
       .check = CheckZstdStream,
       .create = CreateCompressed<TAbZstdArchive, true>,
       .creatable = true},
      {.kind = kindCab, .extensions = {".CAB"}, .check = CheckCabStream, .sniff = SniffCabStream},
  };
  // A function-local static, built on the first call; the returned reference and row pointers stay
  // valid for the rest of the program.
  return formats;
}

// A linear search that returns the first row with this kind; no kind appears twice in the table.
const ArchiveFormat* FormatOfKind(TAbArchiveType kind) {
  for (const ArchiveFormat& format : ArchiveFormats()) {
    if (format.kind == kind) return &format;
  }
  // kindUnknown has no row, so it also ends here.
  return nullptr;
}

}  // namespace kovlin
