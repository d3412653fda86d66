// Length-limited Huffman code lengths by the package-merge algorithm: the encoder's code
// construction for dynamic blocks.
#pragma once

#include <cstdint>
#include <span>

namespace kovlin {

class TAbLogger;

// Writes a code length for every weight into code_lengths from start_index on: 0 for a zero
// weight, otherwise at most max_code_length. With no non-zero weight symbol 0 gets length 1; with
// one, that symbol gets length 1. Preconditions: max_code_length 1..15, 1..286 weights, fewer
// weights than 2^max_code_length. The log is accepted and not written to.
//
// Equal weights are ordered by one particular quicksort, and that order decides which of two
// equal symbols gets the longer code, so the lengths (and the encoder's output) are fixed to the
// bit by this routine.
void GenerateCodeLengths(int max_code_length, std::span<const std::uint32_t> weights,
                         std::span<int> code_lengths, int start_index, TAbLogger* log);

}  // namespace kovlin
