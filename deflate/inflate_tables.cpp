/*
 * Builds the two-level decode tables. Build counts the code lengths, assigns canonical codes, and
 * bit-reverses each code because the stream delivers a code's first bit lowest. It then writes
 * each symbol's prebuilt entry from SymbolEntry into every root slot its code matches, or into a
 * subtable reached through a pointer entry in the root. Each fixed-code table is built once, on
 * first request.
 */
#include "deflate/inflate_tables.h"

#include <algorithm>
#include <array>

#include "deflate/huffman_tree.h"

namespace kovlin {
namespace {

using namespace inflate_entry;

constexpr std::uint32_t kInvalidEntry = kInvalid;

constexpr std::uint32_t MakeEntry(std::uint32_t flags, std::uint32_t value, int code_length,
                                  int extra_bits) {
  // Example: a length code of 7 bits with 2 extra bits puts 7 in bits 8-11 and 9 in the low byte,
  // so the loop consumes all 9 bits in one step.
  return flags | (value << 16) | (static_cast<std::uint32_t>(code_length) << 8) |
         static_cast<std::uint32_t>(code_length + extra_bits);
}

// What a symbol with a code of code_length bits decodes to in the given alphabet.
std::uint32_t SymbolEntry(int symbol, int code_length, InflateAlphabet alphabet) {
  const bool deflate64 =
      alphabet == InflateAlphabet::kLiteralLength64 || alphabet == InflateAlphabet::kDistance64;
  if (alphabet == InflateAlphabet::kDistance || alphabet == InflateAlphabet::kDistance64) {
    const int codes = deflate64 ? kMaxDistanceCodes64 : kMaxDistanceCodes;
    // A symbol past this variant's distance codes still gets its slots, marked invalid, so the
    // decoder stops on it instead of reading a base table out of range.
    if (symbol >= codes) return MakeEntry(kInvalid, 0, code_length, 0);
    const auto index = static_cast<std::size_t>(symbol);
    return MakeEntry(0, kDistanceBase[index], code_length, kDistanceExtraBits[index]);
  }
  if (symbol < kEndOfBlockSymbol) {
    return MakeEntry(kLiteral, static_cast<std::uint32_t>(symbol), code_length, 0);
  }
  if (symbol == kEndOfBlockSymbol) return MakeEntry(kEndOfBlock, 0, code_length, 0);
  if (symbol > kLastLengthSymbol) return MakeEntry(kInvalid, 0, code_length, 0);
  if (symbol == kLastLengthSymbol && deflate64) {
    return MakeEntry(0, kLengthBase285Deflate64, code_length,
                     kLengthExtraBits[kLastLengthSymbol - kFirstLengthSymbol]);
  }
  // Plain deflate's 285 is length 258 with no extra bits: the base table says so.
  const auto index = static_cast<std::size_t>(symbol - kFirstLengthSymbol);
  const int extra = symbol == kLastLengthSymbol ? 0 : kLengthExtraBits[index];
  return MakeEntry(0, kLengthBase[index], code_length, extra);
}

}  // namespace

void InflateDecodeTable::Build(std::span<const int> lengths, InflateAlphabet alphabet) {
  std::array<int, kMaxCodeLength + 1> length_counts{};
  int longest = 0;
  for (const int length : lengths) {
    ++length_counts[static_cast<std::size_t>(length)];
    longest = std::max(longest, length);
  }
  lookup_bit_length_ = longest;

  // Kraft's sum, scaled so that a complete code gives 2^15. Up to that, canonical codes are
  // prefix-free: no short code shares its root slot with a longer one, and two levels describe
  // exactly the flat table. Beyond it codes collide and the flat table's overwriting decides.
  std::uint32_t kraft = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    kraft += static_cast<std::uint32_t>(length_counts[static_cast<std::size_t>(length)])
             << (kMaxCodeLength - length);
  }
  // Example: lengths {1, 1, 2} sum to 2^14 + 2^14 + 2^13, which is above 2^15, so the table is
  // built flat with a root as wide as the longest code.
  const bool over_subscribed = kraft > (1u << kMaxCodeLength);
  const bool distance =
      alphabet == InflateAlphabet::kDistance || alphabet == InflateAlphabet::kDistance64;
  const int root_default = distance ? kDistanceRootBits : kLiteralLengthRootBits;
  root_bits_ = over_subscribed ? longest : root_default;
  has_standard_root_ = root_bits_ == root_default;
  root_mask_ = (std::uint64_t{1} << root_bits_) - 1;
  const std::size_t root_size = std::size_t{1} << root_bits_;
  // This is negative when every code fits the root, but it is only used for codes longer than the
  // root, where it is positive.
  const int sub_bits = longest - root_bits_;
  // Slots left at kInvalidEntry are those no code reaches, as with an incomplete set of lengths.
  entries_.assign(root_size, kInvalidEntry);

  std::array<std::uint32_t, kMaxCodeLength + 1> next_code{};
  // Zero-length symbols have no code, and clearing their count keeps them from shifting the first
  // code of length 1.
  length_counts[0] = 0;
  std::uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeLength; ++bits) {
    // Example: lengths {2, 1, 3, 3} give first codes 0, 2 and 6 for lengths 1, 2 and 3, so the
    // four symbols get 10, 0, 110 and 111.
    code = (code + static_cast<std::uint32_t>(length_counts[static_cast<std::size_t>(bits - 1)]))
           << 1;
    next_code[static_cast<std::size_t>(bits)] = code;
  }

  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const int length = lengths[symbol];
    if (length == 0) continue;
    const std::uint32_t symbol_code = next_code[static_cast<std::size_t>(length)]++;
    // Example: code 110 of length 3 becomes 011, so it lands in slot 3.
    const std::uint32_t reversed =
        static_cast<std::uint32_t>(ReverseBits16(static_cast<std::uint16_t>(symbol_code))) >>
        (16 - length);
    const std::uint32_t entry = SymbolEntry(static_cast<int>(symbol), length, alphabet);
    if (length <= root_bits_) {
      // The entry repeats every 2^length slots, so any bits above the code still select it. Where
      // over-subscribed codes collide, a later, higher symbol overwrites the earlier one.
      for (std::size_t slot = reversed; slot < root_size; slot += std::size_t{1} << length) {
        entries_[slot] = entry;
      }
      continue;
    }
    // A long code: its low root bits pick a subtable of 2^(longest - root) entries that the
    // remaining bits index.
    std::uint32_t& pointer = entries_[reversed & root_mask_];
    if (!(pointer & kSubtable)) {
      const std::size_t start = entries_.size();
      // The pointer's bits 8-11 hold the shift past the root bits and its low byte the subtable's
      // index width. Lookup reads these as CodeLength and ConsumedBits.
      pointer = kSubtable | (static_cast<std::uint32_t>(start) << 16) |
                (static_cast<std::uint32_t>(root_bits_) << 8) |
                static_cast<std::uint32_t>(sub_bits);
      entries_.resize(start + (std::size_t{1} << sub_bits), kInvalidEntry);
    }
    // The pointer is read again by index because the resize above may reallocate the vector and
    // leave the reference dangling.
    const std::size_t start = Value(entries_[reversed & root_mask_]);
    const std::size_t sub_size = std::size_t{1} << sub_bits;
    for (std::size_t slot = reversed >> root_bits_; slot < sub_size;
         slot += std::size_t{1} << (length - root_bits_)) {
      entries_[start + slot] = entry;
    }
  }
}

namespace {

InflateDecodeTable BuildFixedLiteralLength(bool deflate64) {
  std::array<int, kFixedLiteralLengthCodes> lengths{};
  for (int symbol = 0; symbol < kFixedLiteralLengthCodes; ++symbol) {
    lengths[static_cast<std::size_t>(symbol)] = FixedLiteralLengthCodeLength(symbol);
  }
  InflateDecodeTable table;
  table.Build(lengths,
              deflate64 ? InflateAlphabet::kLiteralLength64 : InflateAlphabet::kLiteralLength);
  return table;
}

InflateDecodeTable BuildFixedDistance(bool deflate64) {
  std::array<int, kMaxDistanceCodes64> lengths{};
  // Every deflate64 distance code gets the fixed length. In the plain alphabet, SymbolEntry marks
  // the codes from kMaxDistanceCodes on as invalid.
  lengths.fill(kFixedDistanceCodeLength);
  InflateDecodeTable table;
  table.Build(lengths, deflate64 ? InflateAlphabet::kDistance64 : InflateAlphabet::kDistance);
  return table;
}

}  // namespace

const InflateDecodeTable& FixedLiteralLengthTable(bool deflate64) {
  // Function-local statics: each table is built on the first call and shared by every later one.
  static const InflateDecodeTable plain = BuildFixedLiteralLength(false);
  static const InflateDecodeTable wide = BuildFixedLiteralLength(true);
  return deflate64 ? wide : plain;
}

const InflateDecodeTable& FixedDistanceTable(bool deflate64) {
  static const InflateDecodeTable plain = BuildFixedDistance(false);
  static const InflateDecodeTable wide = BuildFixedDistance(true);
  return deflate64 ? wide : plain;
}

}  // namespace kovlin
