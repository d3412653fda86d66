// The inflate decoder's fast loop: decodes the symbols of a Huffman-coded block straight from the
// bit reader's buffer into the output window while both are far from their ends, and leaves
// everything near an end, and every fault, to the careful decoder that follows the data one field
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "deflate/in_bit_stream.h"
#include "deflate/inflate_tables.h"

namespace kovlin {

// Sixteen bytes, so that a kernel returns it in two registers and keeps no pointer to it live
// through the loop.
struct InflateFastResult {
  // The new write position.
  std::uint8_t* out = nullptr;
  // Bits consumed since the cursor was taken (the cursor shows at most 16384 bytes).
  std::uint32_t consumed_bits = 0;
  // When the last symbol decoded was a literal: its code length. The careful decoder consumes a
  // literal's bits only after storing it, so a stop raised by that store leaves them unconsumed.
  std::uint8_t last_literal_bits = 0;
  // The block's end-of-block symbol was decoded (and consumed).
  bool end_of_block = false;
};
static_assert(sizeof(InflateFastResult) == 16);

// Decodes symbols from the cursor's bytes into out (history from window_begin on) until the
// end-of-block symbol, until out comes within a few bytes of out_limit or reaches it, until fewer
// than a small margin of the cursor's bytes remain, or until a symbol needs the careful decoder
// (an invalid code, a distance beyond the history); such a symbol is left undecoded. A symbol
// starts before out_limit; a copy may store up to TAbDfOutputWindow::kOverwriteMargin bytes past
// its end.
using InflateFastKernel = InflateFastResult (*)(const TAbDfInBitStream::Cursor& cursor,
                                                const InflateDecodeTable& literal_length,
                                                const InflateDecodeTable& distance,
                                                std::uint8_t* window_begin, std::uint8_t* out,
                                                std::uint8_t* out_limit);

// The same loop compiled for different instruction sets; every kernel decodes exactly alike.
struct InflateFastImplementation {
  const char* name;
  InflateFastKernel kernel;
};

// Every kernel this processor can run: the portable one first, the fastest last.
std::vector<InflateFastImplementation> AvailableInflateFastImplementations();

// The kernel Inflate uses on this thread: the fastest, unless a ScopedInflateFastKernel chose
// another.
InflateFastKernel SelectedInflateFastKernel();

// For tests: while it lives, Inflate calls on this thread use the given kernel.
class ScopedInflateFastKernel {
 public:
  explicit ScopedInflateFastKernel(InflateFastKernel kernel);
  ~ScopedInflateFastKernel();
  ScopedInflateFastKernel(const ScopedInflateFastKernel&) = delete;
  ScopedInflateFastKernel& operator=(const ScopedInflateFastKernel&) = delete;

 private:
  InflateFastKernel previous_;
};

}  // namespace kovlin
