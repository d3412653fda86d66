#include "deflate/lz_stream.h"

#include "deflate/huffman_tree.h"
#include "deflate/input_window.h"
#include "deflate/out_bit_stream.h"

namespace kovlin {
namespace {

constexpr int LengthExtraBits(int symbol) {
  return symbol < kFirstLengthSymbol ? 0 : kLengthExtraBits[symbol - kFirstLengthSymbol];
}

}  // namespace

TAbDfLZStream::TAbDfLZStream(TAbDfInputWindow* window, TAbLogger* /*log*/, bool deflate64)
    : tokens_(std::make_unique<std::uint32_t[]>(kCapacity)),
      window_(window),
      deflate64_(deflate64) {
  Clear();
}

void TAbDfLZStream::Clear(bool holding_back_match) {
  token_count_ = 0;
  literal_count_ = 0;
  match_count_ = 0;
  block_bytes_ = 0;
  literal_length_counts_.fill(0);
  distance_counts_.fill(0);
  literal_length_counts_[kEndOfBlockSymbol] = 1;
  block_start_offset_ = window_->ConsumedOffset() - (holding_back_match ? 1 : 0);
}

// 13 bits per match, 8 per literal and the distances' extra bits beyond the shortest codes: a
// rough size of the block coded, compared with half its input.
bool TAbDfLZStream::CompressesWell() const {
  std::uint64_t estimate = 13ull * match_count_ + 8ull * literal_count_;
  for (int code = 4; code < kMaxDistanceCodes64; ++code)
    estimate += std::uint64_t{distance_counts_[code]} * kDistanceExtraBits[code];
  return estimate / 8 < static_cast<std::uint64_t>(block_bytes_ / 2);
}

std::int64_t TAbDfLZStream::StaticBitCount() const {
  std::int64_t bits = 0;
  for (int symbol = 0; symbol < kMaxLiteralLengthCodes; ++symbol) {
    const std::int64_t count = literal_length_counts_[symbol];
    if (count == 0) continue;
    int symbol_bits;
    if (symbol == kLastLengthSymbol)
      symbol_bits = deflate64_ ? 8 + 16 : 8;
    else
      symbol_bits = FixedLiteralLengthCodeLength(symbol) + LengthExtraBits(symbol);
    bits += count * symbol_bits;
  }
  for (int code = 0; code < kMaxDistanceCodes64; ++code)
    bits += std::int64_t{distance_counts_[code]} *
            (kFixedDistanceCodeLength + kDistanceExtraBits[code]);
  return bits;
}

void TAbDfLZStream::CheckDistanceCodes(bool deflate64) const {
  Assert(deflate64 || (distance_counts_[30] == 0 && distance_counts_[31] == 0),
         "TAbDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
}

void TAbDfLZStream::Encode(TAbDfOutBitStream& out, const TAbDfDecodeHuffmanTree& literal_tree,
                           bool deflate64, const TAbDfDecodeHuffmanTree& distance_tree) const {
  CheckDistanceCodes(deflate64);
  // The codes of the symbols in use, taken once: (code, length) pairs packed as the trees keep
  // them, with the number of extra bits in the top byte. Plain deflate's symbol 285 (length 258)
  // has none.
  std::array<std::uint32_t, kMaxLiteralLengthCodes> literal_codes{};
  std::array<std::uint32_t, kMaxDistanceCodes64> distance_codes{};
  for (int symbol = 0; symbol < kMaxLiteralLengthCodes; ++symbol)
    if (literal_length_counts_[symbol] != 0) literal_codes[symbol] = literal_tree.Encode(symbol);
  if (!deflate64 && literal_length_counts_[kLastLengthSymbol] != 0)
    literal_codes[kLastLengthSymbol] &= 0x00FFFFFF;
  for (int code = 0; code < kMaxDistanceCodes64; ++code)
    if (distance_counts_[code] != 0) distance_codes[code] = distance_tree.Encode(code);

  // Each flush follows at most a code and its extra bits: 15 + 16 bits for a length (Deflate64's
  // 285), 15 + 14 for a distance.
  static_assert(kMaxCodeLength + 16 <= TAbDfOutBitStream::kMaxPutBits);
  TAbDfOutBitStream::Cursor bits(out);
  for (std::uint32_t i = 0; i < token_count_; ++i) {
    const std::uint32_t token = tokens_[i];
    if (token >= kLiteralTag) {
      const std::uint32_t entry = literal_codes[token & 0xFF];
      bits.Put(entry & 0xFFFF, (entry >> 16) & 0xFF);
      bits.Flush();
      continue;
    }
    const std::uint32_t length = (token >> 16) + kMinMatchLength;
    const std::uint32_t distance = (token & 0xFFFF) + 1;
    const int symbol = SymbolTranslator.LengthSymbol(length);
    std::uint32_t entry = literal_codes[symbol];
    bits.Put(entry & 0xFFFF, (entry >> 16) & 0xFF);
    // Plain deflate's 285 is length 258 itself, with no extra bits.
    const std::uint32_t base = symbol != kLastLengthSymbol
                                   ? kLengthBase[symbol - kFirstLengthSymbol]
                               : deflate64 ? kLengthBase285Deflate64
                                           : kMaxMatchLength;
    bits.Put(length - base, entry >> 24);
    bits.Flush();
    const int code = SymbolTranslator.DistanceCode(distance);
    entry = distance_codes[code];
    bits.Put(entry & 0xFFFF, (entry >> 16) & 0xFF);
    bits.Put(distance - kDistanceBase[code], entry >> 24);
    bits.Flush();
  }
}

void TAbDfLZStream::ReadBlockSource(void* destination, std::int64_t count) {
  window_->ReadSourceAt(destination, count, block_start_offset_);
  block_start_offset_ += count;
}

}  // namespace kovlin
