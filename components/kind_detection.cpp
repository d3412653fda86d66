/*
 * Decides a file's kind from the format table: the last extension of its name, then a content
 * check. It uses the named kind's check, or sniffing in row order when no kind is named. A
 * compressed file whose name promises a tar and whose content is a tar of end blocks alone becomes
 * that compressed tar. KindForNewFile reads only the name.
 */
#include "components/kind_detection.h"

#include "archive/utils/wildcard.h"
#include "components/archive_formats.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace kovlin {

TAbArchiveType KindFromExtension(const std::string& file_name) {
  // Only the last dot counts: "a.tar.gz" gives ".GZ", and a dot in a folder name gives text such
  // as ".X/FILE", which no row matches.
  const std::size_t dot = file_name.find_last_of('.');
  if (dot == std::string::npos) return kindUnknown;
  const std::string extension = AsciiUpperCase(file_name.substr(dot));
  for (const ArchiveFormat& format : ArchiveFormats()) {
    for (const std::string& named : format.extensions) {
      if (extension == named) return format.kind;
    }
  }
  return kindUnknown;
}

TAbArchiveType SniffArchiveKind(Stream& stream) {
  for (const ArchiveFormat& format : ArchiveFormats()) {
    if (format.sniff == nullptr) continue;
    const TAbArchiveType kind = format.sniff(stream);
    if (kind != kindUnknown) return kind;
  }
  return kindUnknown;
}

TAbArchiveType CheckStreamAs(TAbArchiveType kind, Stream& stream) {
  const ArchiveFormat* format = FormatOfKind(kind);
  // Without a row, kindUnknown sniffs and any other kind answers kindUnknown.
  if (format == nullptr) return kind == kindUnknown ? SniffArchiveKind(stream) : kindUnknown;
  return format->check(stream);
}

TAbArchiveType DetectArchiveKind(const std::string& file_name, TAbArchiveType initial_kind) {
  const TAbArchiveType kind =
      initial_kind == kindUnknown ? KindFromExtension(file_name) : initial_kind;
  const std::optional<FileStatus> status = FileStatusOf(file_name);
  // A missing file, a folder or an empty file keeps the kind from the name, unchecked.
  if (!status || (status->attributes & kAttrFolder) != 0 || status->size == 0) return kind;
  FileStream stream(file_name, FileMode::kOpenRead);
  const TAbArchiveType found = CheckStreamAs(kind, stream);
  // A compressed tar without entries holds end blocks only, which no content check can tell
  // from compressed zeros: a name that promises a tar decides.
  const ArchiveFormat* format = FormatOfKind(found);
  // For "a.tar.gz", found is kindGzip and KindForNewFile gives kindGzippedTar, the row's tar_kind,
  // so the empty-tar test decides.
  if (format != nullptr && format->holds_empty_tar != nullptr &&
      KindForNewFile(file_name) == format->tar_kind && format->holds_empty_tar(stream)) {
    return format->tar_kind;
  }
  return found;
}

TAbArchiveType KindForNewFile(const std::string& file_name) {
  const TAbArchiveType kind = KindFromExtension(file_name);
  const ArchiveFormat* format = FormatOfKind(kind);
  if (format == nullptr || format->tar_kind == kindUnknown) return kind;
  const std::string stem = file_name.substr(0, file_name.find_last_of('.'));
  // For "a.tar.gz" the stem is "a.tar", which names a tar, so the answer is kindGzippedTar.
  return KindFromExtension(stem) == kindTar ? format->tar_kind : kind;
}

}  // namespace kovlin
