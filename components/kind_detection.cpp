#include "components/kind_detection.h"

#include <array>

#include "containers/bzip2_check.h"
#include "containers/cab_check.h"
#include "containers/codec_check.h"
#include "containers/gzip_check.h"
#include "containers/tar_check.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "zip/zip_open.h"

namespace kovlin {
namespace {

TAbArchiveType CheckTarKind(Stream& stream) {
  return CheckTarStream(stream) ? kindTar : kindUnknown;
}

using ContentCheck = TAbArchiveType (*)(Stream&);

constexpr ContentCheck kCheckTar = CheckTarKind;
constexpr ContentCheck kCheckGzip = CheckGzipStream;
constexpr ContentCheck kCheckBzip2 = CheckBzip2Stream;
constexpr ContentCheck kCheckCab = CheckCabStream;
TAbArchiveType CheckXzKind(Stream& stream) { return CheckCodecStream(stream, kXzFormat); }
TAbArchiveType CheckZstdKind(Stream& stream) { return CheckCodecStream(stream, kZstdFormat); }

// In the order the sniffing tries them. A cabinet library that cannot be loaded makes a file
// of unknown kind "not a cabinet", so it never makes other files fail.
constexpr std::array<ContentCheck, 8> kSniffOrder = {CheckSelfExtractingStream,
                                                     CheckZipStream,
                                                     kCheckTar,
                                                     kCheckGzip,
                                                     kCheckBzip2,
                                                     CheckXzKind,
                                                     CheckZstdKind,
                                                     SniffCabStream};

// Whether the stream starts with a ZIP record ("PK" and a record's number), where no data
// stands in front of the archive.
bool StartsWithZipRecord(Stream& stream) {
  const std::int64_t noted = stream.Position();
  std::array<std::uint8_t, 2> first{};
  stream.Seek(0, soBeginning);
  const bool zip = stream.Read(first.data(), 2) == 2 && first[0] == 'P' && first[1] == 'K';
  stream.Seek(noted, soBeginning);
  return zip;
}

}  // namespace

TAbArchiveType SniffArchiveKind(Stream& stream) {
  for (ContentCheck check : kSniffOrder) {
    const TAbArchiveType kind = check(stream);
    if (kind != kindUnknown) return kind;
  }
  return kindUnknown;
}

TAbArchiveType CheckStreamAs(TAbArchiveType kind, Stream& stream) {
  switch (kind) {
    case kindUnknown:
      return SniffArchiveKind(stream);
    case kindZip:
    case kindSpannedZip:
      return CheckZipStream(stream);
    case kindSelfExtractingZip: {
      // A program that is a script carries its archive behind it as an executable does: a ZIP
      // archive with data in front. A plain ZIP archive is no program.
      const TAbArchiveType executable = CheckSelfExtractingStream(stream);
      if (executable != kindUnknown || StartsWithZipRecord(stream)) return executable;
      return CheckZipStream(stream) == kindZip ? kindZip : kindUnknown;
    }
    case kindTar:
      // A file named as a tar that holds only its end blocks is an empty archive.
      return IsEmptyTarStream(stream) ? kindTar : kCheckTar(stream);
    case kindGzip:
    case kindGzippedTar:
      return kCheckGzip(stream);
    case kindCab:
      return kCheckCab(stream);
    case kindBzip2:
    case kindBzippedTar:
      return kCheckBzip2(stream);
    case kindXz:
    case kindXzTar:
      return CheckXzKind(stream);
    case kindZstd:
    case kindZstdTar:
      return CheckZstdKind(stream);
  }
  return kindUnknown;
}

TAbArchiveType DetectArchiveKind(const std::string& file_name, TAbArchiveType initial_kind) {
  const TAbArchiveType kind =
      initial_kind == kindUnknown ? KindFromExtension(file_name) : initial_kind;
  const std::optional<FileStatus> status = FileStatusOf(file_name);
  if (!status || (status->attributes & kAttrFolder) != 0 || status->size == 0) return kind;
  FileStream stream(file_name, FileMode::kOpenRead);
  const TAbArchiveType found = CheckStreamAs(kind, stream);
  // A compressed tar without entries holds end blocks only, which no content check can tell
  // from compressed zeros: a name that promises a tar decides.
  const TAbArchiveType named = KindForNewFile(file_name);
  if (found == kindGzip && named == kindGzippedTar && GzipHoldsEmptyTar(stream)) {
    return kindGzippedTar;
  }
  if (found == kindBzip2 && named == kindBzippedTar && Bzip2HoldsEmptyTar(stream)) {
    return kindBzippedTar;
  }
  for (const StreamCodecFormat* format : {&kXzFormat, &kZstdFormat}) {
    if (found == format->plain_kind && named == format->tar_kind &&
        CodecHoldsEmptyTar(stream, *format)) {
      return format->tar_kind;
    }
  }
  return found;
}

TAbArchiveType KindForNewFile(const std::string& file_name) {
  const TAbArchiveType kind = KindFromExtension(file_name);
  TAbArchiveType tar_kind;
  switch (kind) {
    case kindGzip:
      tar_kind = kindGzippedTar;
      break;
    case kindBzip2:
      tar_kind = kindBzippedTar;
      break;
    case kindXz:
      tar_kind = kindXzTar;
      break;
    case kindZstd:
      tar_kind = kindZstdTar;
      break;
    default:
      return kind;
  }
  const std::string stem = file_name.substr(0, file_name.find_last_of('.'));
  return KindFromExtension(stem) == kindTar ? tar_kind : kind;
}

}  // namespace kovlin
