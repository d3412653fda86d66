// The Shannon-Fano trees of imploded data: a description of bit lengths, turned into codes the
// way the format assigns them, and decoded one bit at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace kovlin {

class ShannonFanoTree {
 public:
  static constexpr int kMaxEntries = 256;  // the literal tree; length and distance trees have 64
  static constexpr int kMaxBitLength = 16;

  // A source of bits, least significant first (TAbUnzipHelper::GetBits).
  using BitSource = std::function<std::uint32_t(int count)>;

  // Reads the description of a tree of `entries` symbols: a byte holding the number of
  // description bytes less one, then those bytes, each a run of symbols (high 4 bits + 1) of one
  // bit length (low 4 bits + 1). A description that covers more or fewer symbols than the tree
  // has, or whose lengths would give two symbols overlapping codes, raises EAbReadError.
  void Load(int entries, const BitSource& bits);

  // For tests: the tree of these bit lengths, one per symbol, with the same checks.
  void Build(const std::uint8_t* lengths, int entries);

  // Reads bits until they make the code of a symbol. Codes that belong to no symbol of an
  // incomplete tree read the longest length's bits and give symbol 0.
  template <typename Bits>
  int Decode(Bits&& bits) const;

 private:
  struct Entry {
    std::uint16_t code;  // bit-reversed: the first bit of the code in bit 0
    std::uint8_t symbol;
    std::uint8_t bit_length;
  };
  std::array<Entry, kMaxEntries> entries_{};
  int count_ = 0;
};

// The entries are sorted by bit length, and by symbol among equal lengths. After each bit the
// search moves past the shorter entries and compares the entries of exactly the bits read.
template <typename Bits>
int ShannonFanoTree::Decode(Bits&& bits) const {
  std::uint32_t value = 0;
  int read = 0;
  int i = 0;
  for (;;) {
    value |= bits(1) << read;
    ++read;
    while (i < count_ && entries_[static_cast<std::size_t>(i)].bit_length < read) ++i;
    for (; i < count_ && entries_[static_cast<std::size_t>(i)].bit_length == read; ++i) {
      if (entries_[static_cast<std::size_t>(i)].code == value) {
        return entries_[static_cast<std::size_t>(i)].symbol;
      }
    }
    if (i >= count_) return 0;
  }
}

}  // namespace kovlin
