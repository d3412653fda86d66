// The inflate decoder's lookup tables: the same codes TAbDfDecodeHuffmanTree builds, laid out for a
// fast decode loop. A flat table of 2^15 entries costs 128 KiB to fill for every dynamic block and
// does not stay in the first-level cache, so the tables here look up the first kRootBits bits in a
// small root table and longer codes in a second step, and each entry already holds what the loop
// needs (the literal byte, or the base length or distance with its extra-bit count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "deflate/deflate_constants.h"

namespace kovlin {

// An entry (32 bits):
//   bits 0-7    bits to consume: code length + extra bits, at most 31, so bits 5-7 are zero and
//               the low byte and the low 6 bits both hold the count (for a subtable pointer: the
//               number of bits the subtable indexes)
//   bits 8-11   code length (for a subtable pointer: the root table's bits, which precede the
//               subtable's index)
//   bit 12      literal: the value is the byte
//   bit 13      end of block
//   bit 14      invalid: no code reaches this slot, or the symbol is not valid in this variant
//   bit 15      subtable pointer: the value is the subtable's first index
//   bits 16-31  value: literal byte, base length, base distance or subtable index
// An entry with none of the flags is a length or a distance.
namespace inflate_entry {
inline constexpr std::uint32_t kLiteral = 1u << 12;
inline constexpr std::uint32_t kEndOfBlock = 1u << 13;
inline constexpr std::uint32_t kInvalid = 1u << 14;
inline constexpr std::uint32_t kSubtable = 1u << 15;
inline constexpr std::uint32_t kFlags = kLiteral | kEndOfBlock | kInvalid | kSubtable;
constexpr int ConsumedBits(std::uint32_t entry) { return static_cast<std::uint8_t>(entry); }
constexpr int CodeLength(std::uint32_t entry) { return (entry >> 8) & 0xF; }
constexpr int ExtraBits(std::uint32_t entry) { return ConsumedBits(entry) - CodeLength(entry); }
constexpr std::uint32_t Value(std::uint32_t entry) { return entry >> 16; }
}  // namespace inflate_entry

// The alphabets a table can decode; they differ in what symbol 285 and distance codes 30 and 31
// mean.
enum class InflateAlphabet { kLiteralLength, kLiteralLength64, kDistance, kDistance64 };

class InflateDecodeTable {
 public:
  // Root sizes: the literal/length root covers every code of 10 bits or less (the fixed code's
  // longest is 9) in 4 KiB; distance codes are mostly short. A table whose codes are all shorter
  // repeats their entries to fill the root, so the fast loop indexes every table with the same
  // constant mask.
  static constexpr int kLiteralLengthRootBits = 10;
  static constexpr int kDistanceRootBits = 8;

  // Builds the canonical code of the lengths exactly as TAbDfDecodeHuffmanTree::Build does,
  // including what it makes of incomplete and over-subscribed lengths: a slot no code reaches
  // decodes to an invalid entry, and where over-subscribed codes collide the higher symbol wins
  // (such a table is built flat, with no second level, and its root is as wide as its longest
  // code).
  void Build(std::span<const int> lengths, InflateAlphabet alphabet);

  // The root has the standard width of its alphabet (every table but an over-subscribed one).
  bool HasStandardRoot() const { return has_standard_root_; }

  // The longest code length present: how many bits the decoder peeks at before extra bits.
  int LookupBitLength() const { return lookup_bit_length_; }
  const std::uint32_t* Entries() const { return entries_.data(); }

  // The entry for the next LookupBitLength() bits (more bits above them are ignored).
  std::uint32_t Lookup(std::uint64_t bits) const {
    std::uint32_t entry = entries_[bits & root_mask_];
    if (entry & inflate_entry::kSubtable) {
      entry = entries_[inflate_entry::Value(entry) +
                       ((bits >> inflate_entry::CodeLength(entry)) &
                        ((std::uint64_t{1} << inflate_entry::ConsumedBits(entry)) - 1))];
    }
    return entry;
  }

 private:
  std::vector<std::uint32_t> entries_;
  std::uint64_t root_mask_ = 0;
  int root_bits_ = 0;
  int lookup_bit_length_ = 0;
  bool has_standard_root_ = false;
};

// The fixed codes of RFC 1951, built once.
const InflateDecodeTable& FixedLiteralLengthTable(bool deflate64);
const InflateDecodeTable& FixedDistanceTable(bool deflate64);

}  // namespace kovlin
