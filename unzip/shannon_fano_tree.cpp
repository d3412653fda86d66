#include "unzip/shannon_fano_tree.h"

#include <algorithm>

#include "archive/errors.h"

namespace kovlin {

void ShannonFanoTree::Load(int entries, const BitSource& bits) {
  std::array<std::uint8_t, kMaxEntries> lengths{};
  const int description_bytes = static_cast<int>(bits(8)) + 1;
  int symbol = 0;
  for (int i = 0; i < description_bytes; ++i) {
    const std::uint32_t run = bits(8);
    const int bit_length = static_cast<int>(run & 0x0F) + 1;
    const int symbols = static_cast<int>(run >> 4) + 1;
    if (symbol + symbols > entries) throw EAbReadError();
    for (int j = 0; j < symbols; ++j) {
      lengths[static_cast<std::size_t>(symbol++)] = static_cast<std::uint8_t>(bit_length);
    }
  }
  if (symbol != entries) throw EAbReadError();
  Build(lengths.data(), entries);
}

void ShannonFanoTree::Build(const std::uint8_t* lengths, int entries) {
  if (entries < 1 || entries > kMaxEntries) throw EAbReadError();
  struct Entry {
    std::uint8_t symbol;
    std::uint8_t bit_length;
  };
  std::array<Entry, kMaxEntries> sorted{};
  for (int i = 0; i < entries; ++i) {
    if (lengths[i] < 1 || lengths[i] > kMaxBitLength) throw EAbReadError();
    sorted[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), lengths[i]};
  }
  // By length, and by symbol among equal lengths: symbols are distinct, so this is the order
  // any sort by (length, symbol) gives.
  std::sort(sorted.begin(), sorted.begin() + entries, [](const Entry& a, const Entry& b) {
    return a.bit_length != b.bit_length ? a.bit_length < b.bit_length : a.symbol < b.symbol;
  });

  // Codes are handed out from the last sorted entry to the first, left-aligned in 16 bits: each
  // entry's code is the sum of 2^(16 - length) over the entries after it. That code must fit in
  // the entry's own length (no bit set below it), or it matches no input and its symbol cannot
  // be decoded; and the sum must stay within 2^16, or codes overlap. Lengths that break either
  // are refused. A sum below 2^16 is an incomplete tree, whose unused codes decode to symbol 0.
  first_code_.fill(0);
  count_.fill(0);
  first_index_.fill(0);
  max_length_ = sorted[static_cast<std::size_t>(entries - 1)].bit_length;
  std::uint32_t code = 0;
  int filled = 0;
  for (int i = entries - 1; i >= 0; --i) {
    const Entry& entry = sorted[static_cast<std::size_t>(i)];
    const int length = entry.bit_length;
    const std::uint32_t weight = 1u << (kMaxBitLength - length);
    if ((code & (weight - 1)) != 0 || code + weight > (1u << kMaxBitLength)) throw EAbReadError();
    if (count_[static_cast<std::size_t>(length)]++ == 0) {
      first_code_[static_cast<std::size_t>(length)] = code >> (kMaxBitLength - length);
      first_index_[static_cast<std::size_t>(length)] = filled;
    }
    symbols_[static_cast<std::size_t>(filled++)] = entry.symbol;
    code += weight;
  }
}

}  // namespace kovlin
