// ZIP method 98: PPMd variant I (revision 1), decoded by the LZMA SDK's PPMd8 decoder.
//
// Entry data: one 16-bit parameter word (little-endian), then the range-coded stream, which
// ends at its end mark. Bits 0 to 3 of the word are the model order minus 1, bits 4 to 11 the
// model memory in MiB minus 1, bits 12 to 15 the model restoration method.
#pragma once

#include <cstdint>

#include "archive/errors.h"
#include "platform/stream.h"

namespace kovlin {

struct PPMdParameters {
  unsigned order;           // 1 to 16
  std::uint32_t memory;     // bytes: 1 to 256 MiB
  unsigned restore_method;  // 0 to 15
  bool operator==(const PPMdParameters&) const = default;
};
PPMdParameters DecodePPMdParameters(std::uint16_t word);

// The model memory the entry asks for cannot be had: the entry fails, the extraction goes on.
class EAbPPMdNoMemory : public EAbException {
 public:
  explicit EAbPPMdNoMemory(std::uint32_t memory);
};

// Decodes up to the end mark. Data that ends before it raises EAbReadError ("Error reading
// archive"); damaged data ends the output early, which the caller's CRC check catches. The
// uncompressed size plays no part.
void DecompressPPMd(Stream& data, Stream& output);

}  // namespace kovlin
