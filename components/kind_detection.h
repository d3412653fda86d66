// How a file's kind is decided: first from the extension of its name, then from its content by
// the check of that kind. The checks live with their formats; the table of formats
// (components/archive_formats.h) says which name and which check belong to which kind.
#pragma once

#include <string>

#include "archive/archive_kind.h"
#include "platform/stream.h"

namespace kovlin {

// The kind the extension names (the table's rows: ".ZIP" and ".JAR": ZIP, ".EXE":
// self-extracting, ".TAR", ".GZ", ".TGZ", ".CAB", ".BZ2", ".TBZ", ".TBZ2", ".XZ", ".TXZ", ".ZST",
// ".TZST", ".TZS"; letters a-z in either case); kindUnknown for any other.
TAbArchiveType KindFromExtension(const std::string& file_name);

// Every content check in the table's order (self-extracting ZIP, ZIP, TAR, GZIP, BZIP2,
// cabinet); the first answer other than kindUnknown wins. The stream's position is kept.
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

// The kind a new file is created as: the one its extension names, except that "x.tar.gz" and
// "x.tar.bz2" (whose last extension alone says GZIP or BZIP2) are compressed tars, as the name
// promises every reader.
TAbArchiveType KindForNewFile(const std::string& file_name);

}  // namespace kovlin
