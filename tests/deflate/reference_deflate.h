// A plain, unhurried transcription of the encoder, kept for the tests: every step as the algorithm
// describes it (a 32-bit bit accumulator, 5-byte tokens, positions checked one by one, bytes
// compared one at a time), with no regard for speed. The real encoder is tuned for speed and must
// produce exactly the same bytes; the tests compare the two on many inputs and settings.
#pragma once

#include <cstdint>
#include <vector>

#include "deflate/deflate_helper.h"

namespace kovlin::test {

struct ReferenceResult {
  std::vector<std::uint8_t> compressed;
  std::uint32_t checksum = 0;
};

// Deflates the whole input with the helper's settings (null: the defaults). Progress and the log
// are left out; everything that shapes the output is in.
ReferenceResult ReferenceDeflate(const std::vector<std::uint8_t>& input,
                                 const TAbDeflateHelper* helper);

}  // namespace kovlin::test
