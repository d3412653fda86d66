// The one table of the formats the engine knows. Per kind: the extensions that name it, the
// content check that confirms it, the archive class that serves it and whether a new file may
// be made of it. Kind detection, the browsers' factory and the zipper read this table; a format
// plugs in as its folder's code, one value of TAbArchiveType and one row here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_kind.h"
#include "platform/stream.h"

namespace kovlin {

// Answers the kind the stream's content shows (the row's own kind, a closely related one, or
// kindUnknown). The stream's position is kept.
using ContentCheck = TAbArchiveType (*)(Stream& stream);

// Makes the archive object of the row's kind for a file. present_tar_entries is the browser's
// InnerTarHandling, which only a compressed file takes.
using ArchiveFactory = std::unique_ptr<TAbArchive> (*)(const std::string& file_name, FileMode mode,
                                                       bool present_tar_entries);

struct ArchiveFormat {
  TAbArchiveType kind = kindUnknown;
  // The last extensions of a name that promise this kind, upper case with their dot.
  std::vector<std::string> extensions;
  // The check when the name or the caller promises this kind.
  ContentCheck check = nullptr;
  // The check when nothing is promised: the rows that have one are tried in the table's order
  // and the first answer other than kindUnknown wins. Null: never guessed (a kind that its
  // neighbour's check answers, such as a spanned ZIP or a gzipped TAR).
  ContentCheck sniff = nullptr;
  // For a compressed file: the kind it is when it holds a tar, which a new file's name asks for
  // as "x.tar.gz" (its last extension alone says GZIP). kindUnknown for the other formats.
  TAbArchiveType tar_kind = kindUnknown;
  // Beside tar_kind: whether the content is a tar holding only end blocks, which no content
  // check can tell from compressed zeros.
  bool (*holds_empty_tar)(Stream& stream) = nullptr;
  // Null for a kind that is recognised but that no archive class opens.
  ArchiveFactory create = nullptr;
  // Whether a new archive of this kind may be made from nothing: executables, cabinets and
  // spanned sets never are.
  bool creatable = false;
};

// Every row, in the order the sniffing tries them.
const std::vector<ArchiveFormat>& ArchiveFormats();

// The row of a kind; null for kindUnknown and any value without a row.
const ArchiveFormat* FormatOfKind(TAbArchiveType kind);

}  // namespace kovlin
