// ZIP method 14: an LZMA stream behind a small header, decoded by the LZMA SDK's decoder.
//
// Entry data: SDK major and minor version (one byte each, not used), the size n of the
// properties (16 bits, little-endian), n property bytes handed to the decoder as they are (5 for
// standard LZMA: the lc/lp/pb byte and the 32-bit dictionary size), then the LZMA stream.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace kovlin {

// A result of the LZMA SDK other than 0. Not an engine exception: it carries its text only.
class EAbLZMAException : public Exception {
 public:
  using Exception::Exception;
};

// The text for an SDK result ("LZMA Data Error." for 1, ...; "Unknown LZMA error (%d)" for a
// result without a text of its own).
std::string LzmaErrorText(int result);

// The size to produce when it is not known: the stream then ends at its end marker.
inline constexpr std::uint64_t kLzmaSizeUnknown = ~std::uint64_t{0};

// Decodes the LZMA stream read from source into destination (or nowhere when it is null), up to
// size bytes. Input that ends first is no error here: the short output fails the caller's CRC
// check. A non-zero result of the decoder, a short write (result 9) and a stream that stops
// making progress (result 1) raise EAbLZMAException.
void DecodeLzmaStream(const std::uint8_t* properties, unsigned property_count, Stream& source,
                      std::uint64_t size, Stream* destination);

// Reads the header and the properties (a short read raises "Stream read error"), then decodes
// uncompressed_size bytes.
void DecompressLzmaItem(Stream& data, Stream& output, std::int64_t uncompressed_size);

}  // namespace kovlin
