/*
 * Writes one block of buffered LZ tokens in deflate format. A fixed block uses the built-in codes.
 * A dynamic block first gets code lengths for literals/lengths, distances and the code-length
 * code, derived from the token counts. When asked to choose, the block's size in bits is computed
 * for the dynamic, fixed and stored forms, and the cheapest is written. Stored data is re-read
 * from the source through the token stream, in pieces of at most 65535 bytes.
 */
#include "deflate/deflate_blocks.h"

#include <algorithm>
#include <array>

#include "deflate/code_len_stream.h"
#include "deflate/code_lengths.h"
#include "deflate/deflate_constants.h"
#include "deflate/huffman_tree.h"
#include "deflate/lz_stream.h"
#include "deflate/out_bit_stream.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

constexpr std::int64_t kMaxStoredBlock = 65535;

// The code lengths of a dynamic block: literal/length lengths from index 0, the distance lengths
// right behind them from index hlit, and the code-length code's lengths.
struct DynamicCodes {
  std::array<int, kCodeLengthArraySize> lengths{};
  int hlit = 0;
  int hdist = 0;
  // Holds the run-length-coded form of the literal and distance lengths. Its symbol counts drive
  // the code-length code, and it writes itself out with that code.
  TAbDfCodeLenStream header_symbols{nullptr};
  std::array<int, kCodeLengthCodes> code_length_lengths{};
  int hclen = 0;
};

// Returns -1 when all lengths are zero, so a caller's +1 gives 0.
int LastNonZero(const int* lengths, int count) {
  int last = -1;
  for (int i = 0; i < count; ++i)
    if (lengths[i] != 0) last = i;
  return last;
}

// The order matters. Distance lengths go in at offset hlit, so HLIT must be known first. The
// code-length code is built from the counts of the header symbols, so BuildFromLengths must come
// before it.
void BuildDynamicCodes(const TAbDfLZStream& tokens, DynamicCodes& codes, TAbLogger* log) {
  GenerateCodeLengths(kMaxCodeLength, tokens.LiteralLengthCounts(), codes.lengths, 0, log);
  // The end-of-block symbol is always counted, so HLIT is at least 257.
  codes.hlit = LastNonZero(codes.lengths.data(), kMaxLiteralLengthCodes) + 1;
  GenerateCodeLengths(kMaxCodeLength, tokens.DistanceCounts(), codes.lengths, codes.hlit, log);
  // Without distances code 0 has length 1, so HDIST is at least 1.
  codes.hdist = LastNonZero(codes.lengths.data() + codes.hlit, kMaxDistanceCodes64) + 1;
  codes.header_symbols.BuildFromLengths(codes.lengths, codes.hlit + codes.hdist);
  GenerateCodeLengths(kMaxCodeLengthCodeLength, codes.header_symbols.SymbolCounts(),
                      codes.code_length_lengths, 0, log);
  // Code-length lengths are sent in kCodeLengthOrder and trailing zeros are dropped, with at least
  // 4 sent. HCLEN is the last 1-based position with a nonzero length. For example, if the last
  // nonzero length is at order index 9, HCLEN is 10.
  codes.hclen = 4;
  for (int i = 4; i <= kCodeLengthCodes; ++i)
    if (codes.code_length_lengths[kCodeLengthOrder[static_cast<std::size_t>(i - 1)]] != 0)
      codes.hclen = i;
}

// The bits of a dynamic block after its 3 header bits.
std::int64_t CalcDynamicBitCount(const TAbDfLZStream& tokens, const DynamicCodes& codes,
                                 bool deflate64) {
  const auto& header_counts = codes.header_symbols.SymbolCounts();
  const auto& cl_lengths = codes.code_length_lengths;
  // This counts 14 bits for HLIT/HDIST/HCLEN and 3 bits per code-length length. The three repeat
  // symbols then add their 2, 3 and 7 extra bits.
  std::int64_t bits = 14 + 3 * codes.hclen;
  bits +=
      std::int64_t{header_counts[kRepeatPreviousSymbol]} * (cl_lengths[kRepeatPreviousSymbol] + 2);
  bits += std::int64_t{header_counts[kRepeatZeroShortSymbol]} *
          (cl_lengths[kRepeatZeroShortSymbol] + 3);
  bits +=
      std::int64_t{header_counts[kRepeatZeroLongSymbol]} * (cl_lengths[kRepeatZeroLongSymbol] + 7);
  // The loop starts at order position 3 and relies on the first three positions being the repeat
  // symbols. The Assert stops any later entry above 15.
  for (int i = 3; i < codes.hclen; ++i) {
    const int symbol = kCodeLengthOrder[static_cast<std::size_t>(i)];
    Assert(symbol <= 15, "CalcDynamicBitCount: the index array of codelengths is corrupted");
    bits += std::int64_t{header_counts[symbol]} * cl_lengths[symbol];
  }

  const auto& literal_counts = tokens.LiteralLengthCounts();
  for (int symbol = 0; symbol < codes.hlit; ++symbol) {
    // The last length symbol is counted separately below, only when HLIT reaches
    // kMaxLiteralLengthCodes. It carries 16 extra bits under Deflate64 and none otherwise.
    if (symbol == kLastLengthSymbol) continue;
    const int extra =
        symbol < kFirstLengthSymbol ? 0 : kLengthExtraBits[symbol - kFirstLengthSymbol];
    bits += std::int64_t{literal_counts[symbol]} * (codes.lengths[symbol] + extra);
  }
  if (codes.hlit == kMaxLiteralLengthCodes)
    bits += std::int64_t{literal_counts[kLastLengthSymbol]} *
            (codes.lengths[kLastLengthSymbol] + (deflate64 ? 16 : 0));
  const auto& distance_counts = tokens.DistanceCounts();
  for (int code = 0; code < codes.hdist; ++code)
    bits += std::int64_t{distance_counts[code]} *
            (codes.lengths[codes.hlit + code] + kDistanceExtraBits[code]);
  // The total leaves out the 3 block-header bits, as do the fixed and stored counts it is compared
  // with.
  return bits;
}

void WriteEndOfBlock(TAbDfOutBitStream& out, const TAbDfDecodeHuffmanTree& literal_tree) {
  const std::uint32_t entry = literal_tree.Encode(kEndOfBlockSymbol);
  out.WriteBits(HuffmanEntryCode(entry), HuffmanEntryCodeLength(entry));
}

void WriteDynamicCodedBlock(TAbDfLZStream& tokens, TAbDfOutBitStream& out, bool final,
                            bool deflate64, const DynamicCodes& codes) {
  tokens.CheckDistanceCodes(deflate64);
  // All three trees are built for encoding. The literal tree takes the first hlit lengths and the
  // distance tree reads from offset hlit. The distance tree is sized larger for Deflate64.
  TAbDfDecodeHuffmanTree code_length_tree(kCodeLengthCodes, kMaxCodeLengthCodeLength, tuEncode);
  code_length_tree.Build(codes.code_length_lengths, 0, kCodeLengthCodes, {}, kNoExtraBits);
  TAbDfDecodeHuffmanTree literal_tree(kMaxLiteralLengthCodes, kMaxCodeLength, tuEncode);
  literal_tree.Build(codes.lengths, 0, codes.hlit, kLengthExtraBits, kLengthExtraBitsFirstSymbol);
  TAbDfDecodeHuffmanTree distance_tree(deflate64 ? kMaxDistanceCodes64 : kMaxDistanceCodes,
                                       kMaxCodeLength, tuEncode);
  distance_tree.Build(codes.lengths, codes.hlit, codes.hdist, kDistanceExtraBits,
                      kDistanceExtraBitsFirstSymbol);

  out.WriteBits(kDynamicBlockHeader | (final ? 1 : 0), 3);
  // HLIT-257 goes in bits 0 to 4, HDIST-1 in bits 5 to 9 and HCLEN-4 in bits 10 to 13. For
  // example, 260, 10 and 15 give 3 + 288 + 11264 = 11555.
  out.WriteBits(static_cast<std::uint32_t>((codes.hlit - 257) + (codes.hdist - 1) * 32 +
                                           (codes.hclen - 4) * 1024),
                14);
  for (int i = 0; i < codes.hclen; ++i)
    out.WriteBits(static_cast<std::uint32_t>(
                      codes.code_length_lengths[kCodeLengthOrder[static_cast<std::size_t>(i)]]),
                  3);
  // The stream order is: block header, counts, code-length lengths, coded lengths, tokens, end of
  // block.
  codes.header_symbols.WriteCodes(out, code_length_tree);
  tokens.Encode(out, literal_tree, deflate64, distance_tree);
  WriteEndOfBlock(out, literal_tree);
}

}  // namespace

void WriteFixedBlock(TAbDfLZStream& tokens, TAbDfOutBitStream& out, bool final, bool deflate64) {
  tokens.CheckDistanceCodes(deflate64);
  out.WriteBits(kFixedBlockHeader | (final ? 1 : 0), 3);
  tokens.Encode(out, StaticLiteralTree(), deflate64, StaticDistanceTree());
  WriteEndOfBlock(out, StaticLiteralTree());
}

void WriteDynamicBlock(TAbDfLZStream& tokens, TAbDfOutBitStream& out, bool final, bool deflate64,
                       bool choose_smallest, std::vector<std::uint8_t>& stored_buffer,
                       TAbLogger* log) {
  DynamicCodes codes;
  BuildDynamicCodes(tokens, codes, log);
  if (choose_smallest) {
    // Header bits are left out of all three. Ties go to fixed over stored and to dynamic over
    // both.
    const std::int64_t dynamic_bits = CalcDynamicBitCount(tokens, codes, deflate64);
    const std::int64_t fixed_bits = tokens.StaticBitCount();
    // The stored size counts the block bytes plus 4 for LEN and NLEN. For example, 1000 bytes give
    // 8032 bits. With fixed at 7000 and dynamic at 7500, fixed is written.
    const std::int64_t stored_bits = (tokens.BlockBytes() + 4) * 8;
    if (fixed_bits < dynamic_bits) {
      if (stored_bits < fixed_bits)
        WriteStoredBlock(tokens, out, final, stored_buffer);
      else
        WriteFixedBlock(tokens, out, final, deflate64);
      return;
    }
    if (stored_bits < dynamic_bits) {
      WriteStoredBlock(tokens, out, final, stored_buffer);
      return;
    }
  }
  WriteDynamicCodedBlock(tokens, out, final, deflate64, codes);
}

void WriteStoredBlock(TAbDfLZStream& tokens, TAbDfOutBitStream& out, bool final,
                      std::vector<std::uint8_t>& stored_buffer) {
  // The buffer only grows, so a buffer reused across blocks is allocated once.
  if (stored_buffer.size() < static_cast<std::size_t>(kMaxStoredBlock))
    stored_buffer.resize(static_cast<std::size_t>(kMaxStoredBlock));
  std::int64_t remaining = tokens.BlockBytes();
  // The do-while means an empty block still produces one stored block of length 0.
  do {
    const std::int64_t piece = std::min(remaining, kMaxStoredBlock);
    remaining -= piece;
    // Only the last piece can carry the final flag. For example, 70000 final bytes are written as
    // 65535 non-final and then 4465 final.
    out.WriteBits(kStoredBlockHeader | (final && remaining == 0 ? 1 : 0), 3);
    // After the 3 header bits, the stream is padded to a byte boundary before LEN.
    out.AlignToByte();
    const auto length = static_cast<std::uint16_t>(piece);
    const std::uint16_t complement = static_cast<std::uint16_t>(~length);
    const std::uint8_t header[4] = {
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(complement), static_cast<std::uint8_t>(complement >> 8)};
    out.WriteBuffer(header, 4);
    // The raw bytes come back from the source, not from the tokens.
    tokens.ReadBlockSource(stored_buffer.data(), piece);
    out.WriteBuffer(stored_buffer.data(), piece);
  } while (remaining > 0);
}

}  // namespace kovlin
