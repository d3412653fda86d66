// Whether a stream holds tar content, as kind detection asks it, and whether an entry's headers
// pass, as a test asks it.
#pragma once

#include "platform/stream.h"

namespace kovlin {

// Whether the stream holds tar content: the headers of one entry at the stream's position read
// completely and their checksums pass, or the first of them is a record (pax, long name) that
// passes and what follows it is damaged (reading the archive then says where). The position is
// restored.
bool CheckTarStream(Stream& stream);

// Whether the headers of one entry at the stream's position read completely, pass their
// checksums and are of a kind that extracts. The position is restored.
bool TarHeadersPass(Stream& stream);

// Whether the stream, from its position, holds a zero block and nothing but zeros: the end of an
// archive without entries. The position is restored.
bool IsEmptyTarStream(Stream& stream);

}  // namespace kovlin
