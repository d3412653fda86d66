// Canonical Huffman codes (RFC 1951, section 3.2.2) built from code lengths, kept as a flat decode
// table, a table of bit-reversed codes for the encoder, or both; and the two fixed-code trees.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace kovlin {

enum TAbDfTreeUsage { tuEncode = 0, tuDecode = 1, tuBoth = 2 };

// A decode entry: bits 0-15 the symbol, 16-23 the code length, 24-31 the extra bits that follow
// the code. An encode entry: bits 0-15 the code, bit-reversed for the LSB-first bit writer, then
// the code length and the extra bits in the same places.
constexpr std::uint32_t HuffmanEntrySymbol(std::uint32_t entry) { return entry & 0xFFFF; }
constexpr std::uint32_t HuffmanEntryCode(std::uint32_t entry) { return entry & 0xFFFF; }
constexpr int HuffmanEntryCodeLength(std::uint32_t entry) { return (entry >> 16) & 0xFF; }
constexpr int HuffmanEntryExtraBits(std::uint32_t entry) { return entry >> 24; }

// What a decode slot that no code reaches holds, and the encode entry of an unused symbol: symbol
// 0xFFFF, length 255, 255 extra bits, which every symbol check of the decoder rejects.
inline constexpr std::uint32_t kUnusedHuffmanEntry = 0xFFFFFFFF;

// Passed as the first symbol with extra bits when no symbol has any (the code-length code).
inline constexpr int kNoExtraBits = 0xFFFF;

// Bit i of value moved to bit 15 - i.
std::uint16_t ReverseBits16(std::uint16_t value);

class TAbDfDecodeHuffmanTree {
 public:
  // alphabet_size symbols (at least 2); Build accepts code lengths up to
  // default_max_code_length. With encoding in the usage the encode table exists from here on,
  // zeroed.
  TAbDfDecodeHuffmanTree(int alphabet_size, int default_max_code_length, TAbDfTreeUsage usage);

  // Builds the code from code_lengths[start_index .. start_index + count - 1]; symbol s of the tree
  // has the length at start_index + s. Symbols from first_extra_symbol on take their extra-bit
  // count from extra_bits[s - first_extra_symbol]; kNoExtraBits means none has extra bits.
  // Incomplete and over-subscribed lengths are accepted: slots no code reaches stay
  // kUnusedHuffmanEntry, and where codes collide the higher symbol wins.
  void Build(std::span<const int> code_lengths, int start_index, int count,
             std::span<const std::uint8_t> extra_bits, int first_extra_symbol);

  // The decode entry for the next LookupBitLength() bits of the data, first bit in bit 0.
  std::uint32_t Decode(std::uint32_t lookup_bits) const;
  // The encode entry of a symbol that has a code.
  std::uint32_t Encode(int symbol) const;

  // The longest code length present after Build (0 before): how many bits Decode looks at.
  int LookupBitLength() const { return lookup_bit_length_; }
  int AlphabetSize() const { return alphabet_size_; }
  TAbDfTreeUsage Usage() const { return usage_; }

  // The whole tables, for loops that index them directly: 2^LookupBitLength() decode entries,
  // AlphabetSize() encode entries (null when the usage leaves the table out).
  const std::uint32_t* DecodeTable() const { return decode_table_.get(); }
  const std::uint32_t* EncodeTable() const { return encode_table_.get(); }

 private:
  int alphabet_size_;
  std::unique_ptr<std::uint32_t[]> decode_table_;
  int default_max_code_length_;
  std::unique_ptr<std::uint32_t[]> encode_table_;
  std::uint32_t lookup_mask_ = 0;
  int lookup_bit_length_ = 0;
  TAbDfTreeUsage usage_;
};

// The fixed codes of RFC 1951, built once and shared read-only by both directions (usage tuBoth):
// 288 literal/length symbols with extra bits from 257 on (285 with the Deflate64 count), and 32
// distance codes of length 5 with their extra bits.
const TAbDfDecodeHuffmanTree& StaticLiteralTree();
const TAbDfDecodeHuffmanTree& StaticDistanceTree();

}  // namespace kovlin
