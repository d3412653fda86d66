#include "unzip/shannon_fano_tree.h"

#include <algorithm>

#include "archive/errors.h"

namespace kovlin {
namespace {

std::uint16_t Reverse16(std::uint32_t code) {
  std::uint32_t reversed = 0;
  for (int bit = 0; bit < 16; ++bit) reversed |= ((code >> bit) & 1u) << (15 - bit);
  return static_cast<std::uint16_t>(reversed);
}

}  // namespace

void ShannonFanoTree::Load(int entries, const BitSource& bits) {
  std::array<std::uint8_t, kMaxEntries> lengths{};
  const int description_bytes = static_cast<int>(bits(8)) + 1;
  int symbol = 0;
  for (int i = 0; i < description_bytes; ++i) {
    const std::uint32_t run = bits(8);
    const int bit_length = static_cast<int>(run & 0x0F) + 1;
    const int symbols = static_cast<int>(run >> 4) + 1;
    if (symbol + symbols > entries) throw EAbReadError();
    for (int j = 0; j < symbols; ++j) lengths[static_cast<std::size_t>(symbol++)] = static_cast<std::uint8_t>(bit_length);
  }
  if (symbol != entries) throw EAbReadError();
  Build(lengths.data(), entries);
}

void ShannonFanoTree::Build(const std::uint8_t* lengths, int entries) {
  if (entries < 1 || entries > kMaxEntries) throw EAbReadError();
  count_ = entries;
  for (int i = 0; i < entries; ++i) {
    if (lengths[i] < 1 || lengths[i] > kMaxBitLength) throw EAbReadError();
    entries_[static_cast<std::size_t>(i)] = {0, static_cast<std::uint8_t>(i), lengths[i]};
  }
  // Symbols are distinct, so this order is the one any sort by (length, symbol) gives.
  std::sort(entries_.begin(), entries_.begin() + entries, [](const Entry& a, const Entry& b) {
    return a.bit_length != b.bit_length ? a.bit_length < b.bit_length : a.symbol < b.symbol;
  });

  // Codes are handed out from the longest entry to the shortest, left-aligned in 16 bits: each
  // entry's code is the sum of 2^(16 - length) over the entries after it. That code must fit in
  // the entry's own length (no bit set below it), or it matches no input and its symbol cannot
  // be decoded; and the sum must stay within 2^16, or codes overlap. Lengths that break either
  // are refused. A sum below 2^16 is an incomplete tree, whose unused codes decode to symbol 0.
  std::uint32_t code = 0;
  for (int i = entries - 1; i >= 0; --i) {
    Entry& entry = entries_[static_cast<std::size_t>(i)];
    const std::uint32_t weight = 1u << (kMaxBitLength - entry.bit_length);
    if ((code & (weight - 1)) != 0 || code + weight > (1u << kMaxBitLength)) throw EAbReadError();
    entry.code = Reverse16(code);
    code += weight;
  }
}

}  // namespace kovlin
