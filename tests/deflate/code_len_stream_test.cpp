#include "deflate/code_len_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "deflate/huffman_tree.h"
#include "deflate/out_bit_stream.h"

namespace kovlin {
namespace {

using Symbols = std::vector<std::uint8_t>;

Symbols Build(const std::vector<int>& lengths) {
  TAbDfCodeLenStream stream(nullptr);
  stream.BuildFromLengths(lengths, static_cast<int>(lengths.size()));
  return Symbols(stream.Symbols().begin(), stream.Symbols().end());
}

std::vector<int> Repeat(int length, int count) {
  return std::vector<int>(static_cast<std::size_t>(count), length);
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// 140 eights: one 8, 23 repeats of six, and the one left over; 150 zeros: 138 and 12.
TEST(TAbDfCodeLenStream, LongRunsBecomeRepeatSymbols) {
  TAbDfCodeLenStream stream(nullptr);
  const std::vector<int> lengths = Join({Repeat(8, 140), Repeat(0, 150)});
  stream.BuildFromLengths(lengths, static_cast<int>(lengths.size()));
  Symbols expected = {8};
  for (int i = 0; i < 23; ++i) expected.insert(expected.end(), {16, 3});
  expected.insert(expected.end(), {8, 18, 127, 18, 1});
  EXPECT_EQ(Symbols(stream.Symbols().begin(), stream.Symbols().end()), expected);
  EXPECT_EQ(stream.SymbolCounts()[8], 2u);
  EXPECT_EQ(stream.SymbolCounts()[16], 23u);
  EXPECT_EQ(stream.SymbolCounts()[18], 2u);
  EXPECT_EQ(stream.SymbolCounts()[0], 0u);
}

TEST(TAbDfCodeLenStream, ShortRunsAndPieces) {
  // One or two equal lengths are written as they are; three or more start a run.
  EXPECT_EQ(Build({5, 5, 3}), (Symbols{5, 5, 3}));
  EXPECT_EQ(Build({5, 5, 5}), (Symbols{5, 5, 5}));
  EXPECT_EQ(Build({5, 5, 5, 5}), (Symbols{5, 16, 0}));
  EXPECT_EQ(Build(Repeat(5, 6)), (Symbols{5, 16, 2}));
  EXPECT_EQ(Build(Repeat(5, 9)), (Symbols{5, 16, 3, 5, 5}));
  EXPECT_EQ(Build(Repeat(5, 10)), (Symbols{5, 16, 3, 16, 0}));
  // Zeros: 17 for 3 to 10, 18 for 11 to 138, then what is left.
  EXPECT_EQ(Build(Repeat(0, 3)), (Symbols{17, 0}));
  EXPECT_EQ(Build(Repeat(0, 10)), (Symbols{17, 7}));
  EXPECT_EQ(Build(Repeat(0, 11)), (Symbols{18, 0}));
  EXPECT_EQ(Build(Repeat(0, 139)), (Symbols{18, 127, 0}));
  EXPECT_EQ(Build(Repeat(0, 140)), (Symbols{18, 127, 0, 0}));
  EXPECT_EQ(Build(Repeat(0, 141)), (Symbols{18, 127, 17, 0}));
  EXPECT_EQ(Build(Join({{7}, Repeat(0, 4), {7, 7}})), (Symbols{7, 17, 1, 7, 7}));
  EXPECT_EQ(Build({9}), (Symbols{9}));
}

// Each symbol's code, then the repeat value in 2, 3 or 7 bits.
TEST(TAbDfCodeLenStream, WriteCodesWritesTheValuesAfterTheirSymbols) {
  TAbDfCodeLenStream stream(nullptr);
  const std::vector<int> lengths = Join({{4}, Repeat(4, 5), Repeat(0, 6), {2}, Repeat(0, 20)});
  stream.BuildFromLengths(lengths, static_cast<int>(lengths.size()));
  // 4, 16 (value 2), 17 (value 3), 2, 18 (value 9).
  ASSERT_EQ(Symbols(stream.Symbols().begin(), stream.Symbols().end()),
            (Symbols{4, 16, 2, 17, 3, 2, 18, 9}));
  // Five symbols in use, each given a 3-bit code except two 2-bit ones.
  std::vector<int> code_lengths(19, 0);
  code_lengths[2] = 2, code_lengths[4] = 2, code_lengths[16] = 3, code_lengths[17] = 3,
  code_lengths[18] = 2;
  TAbDfDecodeHuffmanTree tree(19, 7, tuEncode);
  tree.Build(code_lengths, 0, 19, {}, kNoExtraBits);
  MemoryStream dest;
  {
    TAbDfOutBitStream out(&dest);
    stream.WriteCodes(out, tree);
  }
  // Canonical codes: 2 -> 00, 4 -> 01, 18 -> 10, 16 -> 110, 17 -> 111 (sent most significant
  // bit first); values least significant bit first.
  std::vector<bool> bits;
  const auto code = [&](int value, int length) {
    for (int i = length - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  const auto extra = [&](int value, int count) {
    for (int i = 0; i < count; ++i) bits.push_back((value >> i) & 1);
  };
  code(1, 2), code(6, 3), extra(2, 2), code(7, 3), extra(3, 3), code(0, 2), code(2, 2), extra(9, 7);
  std::vector<std::uint8_t> expected((bits.size() + 7) / 8);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) expected[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
  EXPECT_EQ(dest.Data(), expected);
}

}  // namespace
}  // namespace kovlin
