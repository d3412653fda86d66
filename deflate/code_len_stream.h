// The run-length coding of a dynamic block's code lengths (RFC 1951, section 3.2.7): the lengths
// become code-length symbols 0-18, which are counted for the code-length code and then written
// with it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "deflate/deflate_constants.h"

namespace kovlin {

class TAbDfDecodeHuffmanTree;
class TAbDfOutBitStream;
class TAbLogger;

class TAbDfCodeLenStream {
 public:
  // The log is accepted and not written to.
  explicit TAbDfCodeLenStream(TAbLogger* log);

  // Turns the first count code lengths (literal/length lengths followed directly by distance
  // lengths) into symbols and counts them.
  void BuildFromLengths(std::span<const int> code_lengths, int count);
  // Writes each symbol's code; the repeat symbols 16, 17 and 18 are followed by their value in 2,
  // 3 and 7 bits.
  void WriteCodes(TAbDfOutBitStream& out, const TAbDfDecodeHuffmanTree& tree) const;

  const std::array<std::uint32_t, kCodeLengthCodes>& SymbolCounts() const { return counts_; }
  // The symbols as built: one byte per symbol, the repeat symbols followed by their value
  // (count - 3, count - 3 and count - 11).
  std::span<const std::uint8_t> Symbols() const { return {symbols_.data(), end_}; }

 private:
  void Emit(int symbol);
  void Emit(int symbol, int value);
  // A run of count equal lengths, count at least 3.
  void EmitRun(int length, int count);

  std::array<std::uint32_t, kCodeLengthCodes> counts_{};
  // Every length costs at most one byte (a repeat symbol and its value stand for three or more).
  std::array<std::uint8_t, 2 * kCodeLengthArraySize> symbols_{};
  std::size_t end_ = 0;
};

}  // namespace kovlin
