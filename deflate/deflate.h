// Deflate (RFC 1951) and its 64 KiB variant Deflate64: compressing the rest of a stream.
#pragma once

#include <cstdint>

#include "deflate/deflate_helper.h"
#include "platform/stream.h"

namespace kovlin {

// Compresses source from its position to its end into dest as one deflate stream and returns
// the checksum of the input: CRC-32 (complemented), or Adler-32 with OptionAdler32. A null helper
// means the defaults; a given one receives the byte counts. When the options let stored blocks be
// chosen next to other kinds, stored data is re-read from the source, which must be seekable.
// Null streams and options without any block kind are precondition failures; a destination that
// refuses bytes raises EAbDeflateError; exceptions of the progress event pass through.
std::uint32_t Deflate(Stream* source, Stream* dest, TAbDeflateHelper* helper);

}  // namespace kovlin
