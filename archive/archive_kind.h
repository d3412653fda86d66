// The kinds of archive the engine tells apart, and how a file's kind is decided: first from the
// extension of its name, then from its content by the check of that kind.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace kovlin {

// The order of the values is fixed: callers store them.
enum TAbArchiveType : std::uint8_t {
  kindUnknown = 0,
  kindZip = 1,
  kindSpannedZip = 2,
  kindSelfExtractingZip = 3,
  kindTar = 4,
  kindGzip = 5,
  kindGzippedTar = 6,
  kindCab = 7,
  kindBzip2 = 8,
  kindBzippedTar = 9,
};

// The kind the extension names (".ZIP" and ".JAR": ZIP, ".EXE": self-extracting, ".TAR", ".GZ",
// ".TGZ", ".CAB", ".BZ2", ".TBZ"; letters a-z in either case); kindUnknown for any other.
TAbArchiveType KindFromExtension(const std::string& file_name);

// Every content check in turn (self-extracting ZIP, ZIP, TAR, GZIP, BZIP2, cabinet); the first
// answer other than kindUnknown wins. The stream's position is kept.
TAbArchiveType SniffArchiveKind(Stream& stream);

// The check of one kind, which answers that kind, a closely related one (a spanned ZIP for a
// ZIP, a gzipped TAR for a GZIP) or kindUnknown; SniffArchiveKind for kindUnknown. The stream's
// position is kept.
TAbArchiveType CheckStreamAs(TAbArchiveType kind, Stream& stream);

// The kind of a file: with kindUnknown as the initial kind, the one its extension names. A
// file that exists and is not empty then gets the answer of that kind's content check (there
// is no fall-back to the other checks: a ".zip" holding a TAR is kindUnknown); a missing or
// empty file keeps the kind so far. A file that cannot be opened raises FileOpenError.
TAbArchiveType DetectArchiveKind(const std::string& file_name,
                                 TAbArchiveType initial_kind = kindUnknown);

}  // namespace kovlin
