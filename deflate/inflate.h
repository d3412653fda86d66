// Decodes one deflate (RFC 1951) or Deflate64 stream.
#pragma once

#include <cstdint>

#include "deflate/deflate_helper.h"
#include "platform/stream.h"

namespace kovlin {

// Decodes the deflate data at the source's position into the destination and returns the
// checksum of the decoded bytes: CRC-32, or Adler-32 with OptionAdler32; 0 when decoding was
// stopped by PartialInflateSize or by a progress handler raising EAbAbortProgress (the bytes
// decoded so far are then in the destination). Afterwards the source is positioned just after the
// last byte of the deflate data.
//
// The helper may be null. Settings used: OptionDeflate64, OptionAdler32, OptionTestOnly (decode
// and checksum, write nothing), PartialInflateSize, SourceSize (progress total: the compressed
// size, -1 for the source's size), OnProgressPercent, LogFileName. Results written back:
// CompressedBytes (source bytes consumed) and UncompressedBytes (bytes produced).
//
// Bad data raises EAbInflateError with the cause; a destination that fails to take the bytes
// raises its own error. Null streams are precondition failures.
std::uint32_t Inflate(Stream* source, Stream* destination, TAbDeflateHelper* helper);

}  // namespace kovlin
