// Whether a stream holds a cabinet. The check needs the cabinet library (libmspack), which is
// loaded on the first check; no component opens a cabinet, so a missing library costs nothing
// until one is looked at.
#pragma once

#include <string>

#include "archive/archive_kind.h"
#include "platform/stream.h"

namespace kovlin {

// The library loaded on first use: "libmspack.so.0" unless set otherwise (before the first
// check, or again later, which loads the new one at the next check).
const std::string& CabinetLibraryName();
void SetCabinetLibraryName(const std::string& name);

// kindCab when the cabinet library recognises the stream's content from its start, else
// kindUnknown. Raises EAbNoCabinetDll ("Cannot load cabinet.dll") when the library cannot be
// loaded. The position is restored.
TAbArchiveType CheckCabStream(Stream& stream);

// For sniffing a file of unknown kind: a library that cannot be loaded means "not a cabinet".
TAbArchiveType SniffCabStream(Stream& stream);

}  // namespace kovlin
