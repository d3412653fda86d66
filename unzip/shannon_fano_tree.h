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

  // Reads bits until they make the code of a symbol, the first bit read being the code's
  // first. Codes that belong to no symbol of an incomplete tree read the longest length's bits
  // and give symbol 0.
  template <typename Bits>
  int Decode(Bits&& bits) const;

 private:
  int max_length_ = 0;
  // Per length: the lowest code (first bit highest), how many codes, and where their symbols
  // start in symbols_, which lists each length's symbols from the lowest code up.
  std::array<std::uint32_t, kMaxBitLength + 1> first_code_{};
  std::array<std::uint32_t, kMaxBitLength + 1> count_{};
  std::array<int, kMaxBitLength + 1> first_index_{};
  std::array<std::uint8_t, kMaxEntries> symbols_{};
};

// Reads a bit at a time, as the format describes, but finds the symbol by arithmetic instead of
// a search: the codes of one length are consecutive numbers (first bit highest) in reverse
// symbol order, so after L bits the value v is a code of that length exactly when it lies in
// [first_code_[L], first_code_[L] + count_[L]). That is the only length at which the search
// through the sorted entries would have matched, so both read the same bits and give the same
// symbol. (old_methods_bench: the search through up to 256 entries per literal made explode
// several times slower than unzip.)
template <typename Bits>
int ShannonFanoTree::Decode(Bits&& bits) const {
  std::uint32_t value = 0;
  for (int length = 1; length <= max_length_; ++length) {
    value = value << 1 | bits(1);
    const std::uint32_t offset = value - first_code_[static_cast<std::size_t>(length)];
    if (offset < count_[static_cast<std::size_t>(length)]) {
      return symbols_[static_cast<std::size_t>(first_index_[static_cast<std::size_t>(length)] +
                                               static_cast<int>(offset))];
    }
  }
  return 0;  // an unused code of an incomplete tree
}

}  // namespace kovlin
