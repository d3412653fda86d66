#include "deflate/code_len_stream.h"

#include <algorithm>

#include "deflate/huffman_tree.h"
#include "deflate/out_bit_stream.h"
#include "platform/exceptions.h"

namespace kovlin {

TAbDfCodeLenStream::TAbDfCodeLenStream(TAbLogger* /*log*/) {}

// A small state machine over the lengths and a sentinel that equals none: one length seen, two
// equal ones seen, or a run of three or more. Runs are coded with repeat symbols; one or two
// equal lengths are written as they are.
void TAbDfCodeLenStream::BuildFromLengths(std::span<const int> code_lengths, int count) {
  Assert(count >= 1 && static_cast<std::size_t>(count) <= code_lengths.size() &&
             count <= kCodeLengthArraySize,
         "TAbDfCodeLenStream.BuildFromLengths: the code lengths do not fit");
  constexpr int kSentinel = -1;
  int previous = code_lengths[0];
  int seen = 1;  // equal lengths so far: 1, 2, or the length of a run
  for (int i = 1; i <= count; ++i) {
    const int length = i < count ? code_lengths[static_cast<std::size_t>(i)] : kSentinel;
    if (length == previous) {
      ++seen;
      continue;
    }
    if (seen >= 3) {
      EmitRun(previous, seen);
    } else {
      for (int copy = 0; copy < seen; ++copy) Emit(previous);
    }
    previous = length;
    seen = 1;
  }
}

void TAbDfCodeLenStream::EmitRun(int length, int count) {
  if (length == 0) {
    while (count >= 11) {
      const int piece = std::min(count, 138);
      Emit(kRepeatZeroLongSymbol, piece - 11);
      count -= piece;
    }
    if (count >= 3) {
      Emit(kRepeatZeroShortSymbol, count - 3);
      count = 0;
    }
  } else {
    Emit(length);
    --count;
    while (count >= 3) {
      const int piece = std::min(count, 6);
      Emit(kRepeatPreviousSymbol, piece - 3);
      count -= piece;
    }
  }
  for (; count > 0; --count) Emit(length);
}

void TAbDfCodeLenStream::Emit(int symbol) {
  symbols_[end_++] = static_cast<std::uint8_t>(symbol);
  ++counts_[static_cast<std::size_t>(symbol)];
}

void TAbDfCodeLenStream::Emit(int symbol, int value) {
  Emit(symbol);
  symbols_[end_++] = static_cast<std::uint8_t>(value);
}

void TAbDfCodeLenStream::WriteCodes(TAbDfOutBitStream& out,
                                    const TAbDfDecodeHuffmanTree& tree) const {
  for (std::size_t i = 0; i < end_; ++i) {
    const int symbol = symbols_[i];
    const std::uint32_t entry = tree.Encode(symbol);
    out.WriteBits(HuffmanEntryCode(entry), HuffmanEntryCodeLength(entry));
    if (symbol == kRepeatPreviousSymbol)
      out.WriteBits(symbols_[++i], 2);
    else if (symbol == kRepeatZeroShortSymbol)
      out.WriteBits(symbols_[++i], 3);
    else if (symbol == kRepeatZeroLongSymbol)
      out.WriteBits(symbols_[++i], 7);
  }
}

}  // namespace kovlin
