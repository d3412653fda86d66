/*
 * Turns a list of code lengths into canonical Huffman codes and stores them as packed 32-bit
 * entries. The decode table is indexed by the next LookupBitLength() input bits. The encode table
 * is indexed by symbol and holds the bit-reversed code. The constructor fixes the alphabet and
 * which tables exist, Build fills them, and Decode and Encode only read them; Decode needs Build
 * first, since the decode table is created there. The two fixed-code trees are built on first use
 * inside function-local statics and shared afterwards.
 */
#include "deflate/huffman_tree.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "deflate/deflate_constants.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

// Entry i is i with its eight bits in reverse order, e.g. 0x01 -> 0x80 and 0x06 -> 0x60, computed
// at compile time.
constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= ((byte >> bit) & 1) << (7 - bit);
    table[byte] = static_cast<std::uint8_t>(reversed);
  }
  return table;
}();

// The fields stay apart only while extra_bits < 256, code_length < 256 and low16 < 65536.
constexpr std::uint32_t MakeEntry(int extra_bits, int code_length, std::uint32_t low16) {
  return (static_cast<std::uint32_t>(extra_bits) << 24) |
         (static_cast<std::uint32_t>(code_length) << 16) | low16;
}

// tuBoth gets both tables, tuEncode only the encode table, tuDecode only the decode table.
bool HasEncodeTable(TAbDfTreeUsage usage) { return usage != tuDecode; }
bool HasDecodeTable(TAbDfTreeUsage usage) { return usage != tuEncode; }

}  // namespace

// Swaps the two bytes and reverses each through the table: 0x0006 has low byte 0x06, which
// reverses to 0x60 and moves up, giving 0x6000.
std::uint16_t ReverseBits16(std::uint16_t value) {
  return static_cast<std::uint16_t>((kReversedBytes[value & 0xFF] << 8) |
                                    kReversedBytes[value >> 8]);
}

TAbDfDecodeHuffmanTree::TAbDfDecodeHuffmanTree(int alphabet_size, int default_max_code_length,
                                               TAbDfTreeUsage usage)
    : alphabet_size_(alphabet_size),
      default_max_code_length_(default_max_code_length),
      usage_(usage) {
  Assert(alphabet_size >= 2,
         "TAbDfDecodeHuffmanTree.Create: a huffman tree must be for at least two symbols");
  // make_unique of an array value-initializes it, so every encode entry starts as 0 (length 0);
  // Encode rejects any symbol Build never reaches.
  if (HasEncodeTable(usage)) {
    encode_table_ = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(alphabet_size));
  }
}

void TAbDfDecodeHuffmanTree::Build(std::span<const int> code_lengths, int start_index, int count,
                                   std::span<const std::uint8_t> extra_bits,
                                   int first_extra_symbol) {
  Assert(start_index >= 0 && count >= 0 &&
             static_cast<std::size_t>(start_index) + static_cast<std::size_t>(count) <=
                 code_lengths.size() &&
             count <= alphabet_size_,
         "TAbDfDecodeHuffmanTree.Build: the code lengths do not fit the alphabet");
  const std::span<const int> lengths =
      code_lengths.subspan(static_cast<std::size_t>(start_index), static_cast<std::size_t>(count));

  // How many codes have each length; the longest length decides the decode table's size.
  std::array<int, kMaxCodeLength + 1> length_counts{};
  int longest = 0;
  for (const int length : lengths) {
    if (length < 0 || length > default_max_code_length_) {
      char message[96];
      std::snprintf(message, sizeof message,
                    "TAbDfDecodeHuffmanTree.Build: a code length is greater than %d",
                    default_max_code_length_);
      Assert(false, message);
    }
    ++length_counts[static_cast<std::size_t>(length)];
    if (length > longest) longest = length;
  }
  // All-zero lengths leave longest at 0, giving a one-slot decode table that holds only the unused
  // entry.
  lookup_bit_length_ = longest;

  const std::size_t table_size = std::size_t{1} << lookup_bit_length_;
  if (HasDecodeTable(usage_)) {
    decode_table_ = std::make_unique<std::uint32_t[]>(table_size);
    // Every byte set to 0xFF makes every slot kUnusedHuffmanEntry until a code claims it.
    std::memset(decode_table_.get(), 0xFF, table_size * sizeof(std::uint32_t));
    // Decode rejects any set bit at or above LookupBitLength() through this mask; with longest 9
    // the mask is ~0x1FF.
    lookup_mask_ = ~static_cast<std::uint32_t>(table_size - 1);
  }

  // The first code of each length, as in RFC 1951. Over-subscribed lengths make codes run past
  // their length's range; only their low bits count then, so later symbols overwrite earlier ones.
  std::array<std::uint32_t, kMaxCodeLength + 2> next_code{};
  // Symbols of length 0 must take no code space, so their count is dropped before the first codes
  // are computed.
  length_counts[0] = 0;
  std::uint32_t code = 0;
  // For the fixed literal/length lengths (24 codes of 7 bits, 152 of 8, 112 of 9) this gives first
  // codes 0 for 7 bits, (0 + 24) << 1 = 48 for 8, and (48 + 152) << 1 = 400 for 9.
  for (int bits = 1; bits <= default_max_code_length_; ++bits) {
    code = (code + static_cast<std::uint32_t>(length_counts[static_cast<std::size_t>(bits - 1)]))
           << 1;
    next_code[static_cast<std::size_t>(bits)] = code;
  }

  for (int symbol = 0; symbol < count; ++symbol) {
    const int length = lengths[static_cast<std::size_t>(symbol)];
    if (length == 0) {
      if (encode_table_) encode_table_[static_cast<std::size_t>(symbol)] = kUnusedHuffmanEntry;
      continue;
    }
    // Codes of one length go to symbols in increasing symbol order, which is what makes the code
    // canonical.
    const std::uint32_t symbol_code = next_code[static_cast<std::size_t>(length)]++;
    // Reversing 16 bits and shifting back leaves the code's own length bits reversed, first bit
    // lowest: the 3-bit code 110 becomes 0x6000, then 011.
    const std::uint32_t reversed =
        static_cast<std::uint32_t>(ReverseBits16(static_cast<std::uint16_t>(symbol_code))) >>
        (16 - length);
    int extra = 0;
    if (first_extra_symbol != kNoExtraBits && symbol >= first_extra_symbol) {
      const auto index = static_cast<std::size_t>(symbol - first_extra_symbol);
      Assert(index < extra_bits.size(),
             "TAbDfDecodeHuffmanTree.Build: the extra-bit table is too short");
      extra = extra_bits[index];
    }
    if (encode_table_) {
      encode_table_[static_cast<std::size_t>(symbol)] = MakeEntry(extra, length, reversed);
    }
    if (decode_table_) {
      const std::uint32_t entry = MakeEntry(extra, length, static_cast<std::uint32_t>(symbol));
      // A code fills every slot whose low length bits equal it, whatever the higher bits are: with
      // LookupBitLength() 9, a 7-bit code fills 4 slots, 128 apart.
      for (std::size_t slot = reversed; slot < table_size; slot += std::size_t{1} << length) {
        decode_table_[slot] = entry;
      }
    }
  }
}

std::uint32_t TAbDfDecodeHuffmanTree::Decode(std::uint32_t lookup_bits) const {
  Assert(decode_table_ != nullptr, "TAbDfDecodeHuffmanTree.Decode: the tree has no decode table");
  // Callers pass exactly LookupBitLength() bits; any higher bit would index past the table.
  Assert((lookup_bits & lookup_mask_) == 0,
         "TAbDfDecodeHuffmanTree.Decode: trying to decode too many bits, use LookupBitLength "
         "property");
  return decode_table_[lookup_bits];
}

std::uint32_t TAbDfDecodeHuffmanTree::Encode(int symbol) const {
  Assert(symbol >= 0 && symbol < alphabet_size_,
         "TAbDfDecodeHuffmanTree.Encode: trying to encode a symbol that is not in the alphabet");
  Assert(encode_table_ != nullptr, "TAbDfDecodeHuffmanTree.Encode: the tree has no encode table");
  const std::uint32_t entry = encode_table_[static_cast<std::size_t>(symbol)];
  // Both the zeroed start value and kUnusedHuffmanEntry mark a symbol without a code, hence both
  // checks.
  Assert(entry != kUnusedHuffmanEntry && HuffmanEntryCodeLength(entry) != 0,
         "TAbDfDecodeHuffmanTree.Encode: trying to encode a symbol that was not used");
  return entry;
}

const TAbDfDecodeHuffmanTree& StaticLiteralTree() {
  // The language runs this initialization once, even with concurrent first callers; the tree holds
  // unique_ptr members, so it is moved, not copied, into the static.
  static const TAbDfDecodeHuffmanTree tree = [] {
    TAbDfDecodeHuffmanTree built(kFixedLiteralLengthCodes, kMaxCodeLength, tuBoth);
    std::vector<int> lengths(kFixedLiteralLengthCodes);
    for (int symbol = 0; symbol < kFixedLiteralLengthCodes; ++symbol) {
      lengths[static_cast<std::size_t>(symbol)] = FixedLiteralLengthCodeLength(symbol);
    }
    // The 31 extra-bit entries cover exactly symbols 257-287, so every lookup stays in range. The
    // longest length is 9, giving a 512-slot decode table.
    built.Build(lengths, 0, kFixedLiteralLengthCodes, kLengthExtraBits,
                kLengthExtraBitsFirstSymbol);
    return built;
  }();
  return tree;
}

const TAbDfDecodeHuffmanTree& StaticDistanceTree() {
  static const TAbDfDecodeHuffmanTree tree = [] {
    TAbDfDecodeHuffmanTree built(kMaxDistanceCodes64, kMaxCodeLength, tuBoth);
    const std::vector<int> lengths(kMaxDistanceCodes64, kFixedDistanceCodeLength);
    // All 32 codes have 5 bits, so symbol s gets code s and each of the 32 decode slots holds
    // exactly one symbol.
    built.Build(lengths, 0, kMaxDistanceCodes64, kDistanceExtraBits, kDistanceExtraBitsFirstSymbol);
    return built;
  }();
  return tree;
}

}  // namespace kovlin
