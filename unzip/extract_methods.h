// The decoders of the ZIP compression methods, looked up by method number. Methods not in the
// table are not supported: an entry that uses one fails with EAbZipInvalidMethod.
#pragma once

#include <cstdint>

#include "platform/stream.h"
#include "zip/zip_item.h"

namespace kovlin {

// Reads the entry's compressed bytes from data and writes what they decode to into output.
// The caller checks the CRC-32; the decoder raises on anything it cannot decode.
using TAbZipMethodDecoder = void (*)(const TAbZipItem& item, Stream& data, Stream& output);

// The number the table is looked up with: the low byte of the stored method (which the item
// already gives) with its top bit cleared, 0 to 127.
constexpr std::uint8_t ZipMethodNumber(std::uint8_t method_low_byte) {
  return static_cast<std::uint8_t>(method_low_byte & 0x7F);
}

// The decoder for a method number, or null when the engine has none.
TAbZipMethodDecoder ZipMethodDecoder(std::uint8_t method);

}  // namespace kovlin
