// The inflate decoder's fast loop: decodes the symbols of a Huffman-coded block straight from the
// bit reader's buffer into the output window while both are far from their ends, and leaves
// everything near an end, and every fault, to the careful decoder that follows the data one field
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "deflate/in_bit_stream.h"
#include "deflate/inflate_tables.h"

namespace kovlin {

struct InflateFastResult {
  // The block's end-of-block symbol was decoded (and consumed).
  bool end_of_block = false;
  // Bits consumed since the cursor was taken.
  std::size_t consumed_bits = 0;
  // When the last symbol decoded was a literal: its code length. The careful decoder consumes a
  // literal's bits only after storing it, so a stop raised by that store leaves them unconsumed.
  std::size_t last_literal_bits = 0;
  // The new write position.
  std::uint8_t* out = nullptr;
};

// Decodes symbols from the cursor's bytes into out (history from window_begin on) until the
// end-of-block symbol, until out reaches out_limit, until fewer than kFastInputMargin bytes of
// the cursor remain, or until a symbol needs the careful decoder (an invalid code, a distance
// beyond the history); such a symbol is left undecoded. Writes may reach
// TAbDfOutputWindow::kOverwriteMargin bytes past a copy's end.
InflateFastResult InflateFast(const TAbDfInBitStream::Cursor& cursor,
                              const InflateDecodeTable& literal_length,
                              const InflateDecodeTable& distance, std::uint8_t* window_begin,
                              std::uint8_t* out, std::uint8_t* out_limit);

}  // namespace kovlin
