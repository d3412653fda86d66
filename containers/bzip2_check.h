// Whether a stream holds bzip2 data, and whether that data is a compressed tar.
#pragma once

#include "archive/archive_kind.h"
#include "platform/stream.h"

namespace kovlin {

// kindBzippedTar when the stream begins with a bzip2 header ("BZh", a block size digit 1-9, the
// block magic) and the first 64 KiB decompressed begin with a tar entry; kindBzip2 for any other
// data behind such a header (also content shorter than that, or damaged data, whose damage is
// reported when it is extracted or tested); kindUnknown without one. The position is restored.
TAbArchiveType CheckBzip2Stream(Stream& stream);

// Whether the content decompresses to a tar archive without entries (zero blocks only), which
// CheckBzip2Stream cannot tell from a compressed file of zeros: see GzipHoldsEmptyTar. The
// position is restored.
bool Bzip2HoldsEmptyTar(Stream& stream);

// Decompresses the whole stream, from position 0, into the destination as one content, as
// bzip2 -d does: concatenated streams follow one another, bytes after the last stream that
// begin no other are ignored. The library's errors raise in words ("bzip2: data is corrupt"),
// also for a stream cut short.
void DecompressBzip2Content(Stream& source, Stream& destination);

}  // namespace kovlin
