// Method 6, imploding: literals and copies out of a 4 KiB or 8 KiB dictionary, coded with two or
// three Shannon-Fano trees (literals when there is a literal tree, copy lengths, the high bits of
// copy distances).
#include <memory>

#include "unzip/shannon_fano_tree.h"
#include "unzip/unzip_helper.h"

namespace kovlin {
namespace {

constexpr int kLiteralSymbols = 256;
constexpr int kLengthSymbols = 64;
constexpr int kDistanceSymbols = 64;
// A length symbol of 63 is followed by a byte that adds to the length.
constexpr int kLongLengthSymbol = kLengthSymbols - 1;

struct ImplodeTrees {
  ShannonFanoTree literals;
  ShannonFanoTree lengths;
  ShannonFanoTree distances;
};

}  // namespace

void TAbUnzipHelper::Explode() {
  // The 8 KiB dictionary codes 7 low distance bits outside the tree, the 4 KiB one 6.
  const int low_distance_bits = dictionary_ == 2 ? 7 : 6;
  const bool literal_tree = tree_count_ == 3;
  // Without a literal tree a two-byte copy already pays.
  const int min_length = literal_tree ? 3 : 2;

  auto bits = [this](int count) { return GetBits(count); };
  auto trees = std::make_unique<ImplodeTrees>();
  if (literal_tree) trees->literals.Load(kLiteralSymbols, bits);
  trees->lengths.Load(kLengthSymbols, bits);
  trees->distances.Load(kDistanceSymbols, bits);

  while (!InputEnded() && Total() < uncompressed_size_) {
    if (GetBits(1) == 1) {
      const int literal =
          literal_tree ? trees->literals.Decode(bits) : static_cast<int>(GetBits(8));
      PutByte(static_cast<std::uint8_t>(literal));
      continue;
    }
    int distance = static_cast<int>(GetBits(low_distance_bits));
    distance |= trees->distances.Decode(bits) << low_distance_bits;
    int length = trees->lengths.Decode(bits);
    if (length == kLongLengthSymbol) length += static_cast<int>(GetBits(8));
    length += min_length;
    // Bytes still in the output buffer are taken from there, earlier ones from the sliding
    // window: the same bytes as reading every one back through the window, at a fraction of
    // the cost (old_methods_bench: the window reads made imploded entries decode at a fifth of
    // unzip's speed).
    const std::int64_t from = Total() - distance - 1;
    for (int i = 0; i < length; ++i) PutByte(EarlierByte(from + i));
  }
}

}  // namespace kovlin
