/*
 * Tests TAbDfDecodeHuffmanTree against hand-worked canonical codes: each case builds a tree from
 * code lengths and checks the packed entries that Encode and Decode return. An entry holds the
 * symbol in the low bits for Decode, or the bit-reversed code for Encode, with the code length
 * from bit 16 and the extra-bit count from bit 24; DecodeEntry reproduces this packing. Decode
 * takes a LookupBitLength-bit value read least significant bit first, so every value sharing a
 * code's low bits maps to that code. The last case checks the assertion messages that misuse
 * raises.
 */
#include "deflate/huffman_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deflate/deflate_constants.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

// Returns the message of the AssertionFailure that action throws, or a sentinel text so that a
// missing failure shows as a readable mismatch. Other exceptions propagate.
std::string AssertionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const AssertionFailure& failure) {
    return failure.Message();
  }
  return "(no assertion failure)";
}

// Builds an expected packed entry; for an encode entry the first argument is the reversed code
// rather than a symbol.
constexpr std::uint32_t DecodeEntry(int symbol, int length, int extra) {
  return (static_cast<std::uint32_t>(extra) << 24) | (static_cast<std::uint32_t>(length) << 16) |
         static_cast<std::uint32_t>(symbol);
}

TEST(HuffmanTreeTest, BuildsTheCanonicalCodeOfRfc1951sExample) {
  // Lengths 2, 1, 3, 3 give the codes 10, 0, 110, 111; the writer sends them LSB first, so the
  // encode entries hold them reversed: 01, 0, 011, 111.
  TAbDfDecodeHuffmanTree tree(4, kMaxCodeLength, tuBoth);
  const std::vector<int> lengths = {2, 1, 3, 3};
  // Build reads the slice of lengths from index 0 for 4 symbols. The tree was made with tuBoth
  // because this case checks both the encode and the decode table.
  tree.Build(lengths, 0, 4, {}, kNoExtraBits);

  // The longest code is 3 bits, so the decode table has 8 slots.
  EXPECT_EQ(tree.LookupBitLength(), 3);
  EXPECT_EQ(tree.Encode(0), DecodeEntry(0b01, 2, 0));
  EXPECT_EQ(tree.Encode(1), DecodeEntry(0b0, 1, 0));
  EXPECT_EQ(tree.Encode(2), DecodeEntry(0b011, 3, 0));
  EXPECT_EQ(tree.Encode(3), DecodeEntry(0b111, 3, 0));

  // Every 3-bit value decodes by its low bits: x..0 -> 1, x01 -> 0, 011 -> 2, 111 -> 3.
  const int expected_symbol[8] = {1, 0, 1, 2, 1, 0, 1, 3};
  const int expected_length[8] = {1, 2, 1, 3, 1, 2, 1, 3};
  // Example: 5 is 101 in binary. Read from the low end, its first two bits are 1 then 0, which
  // form code 10 of symbol 0 with length 2, and the top bit is left for the next code.
  for (std::uint32_t bits = 0; bits < 8; ++bits) {
    EXPECT_EQ(tree.Decode(bits), DecodeEntry(expected_symbol[bits], expected_length[bits], 0))
        << "bits " << bits;
  }
}

TEST(HuffmanTreeTest, SlotsNoCodeReachesHoldTheUnusedEntry) {
  // An incomplete code: one symbol of length 1 leaves the bit 1 unreached.
  TAbDfDecodeHuffmanTree tree(30, kMaxCodeLength, tuDecode);
  // Only symbol 7 gets a code, so the code is incomplete: a single 1-bit code leaves half of the
  // table unreached.
  std::vector<int> lengths(30, 0);
  lengths[7] = 1;
  tree.Build(lengths, 0, 30, kDistanceExtraBits, kDistanceExtraBitsFirstSymbol);
  EXPECT_EQ(tree.LookupBitLength(), 1);
  // Symbol 7 takes its 2 extra bits from the distance table, and they are stored in its decode
  // entry.
  EXPECT_EQ(tree.Decode(0), DecodeEntry(7, 1, 2));
  // No code reaches the value 1, so its slot holds the kUnusedHuffmanEntry marker.
  EXPECT_EQ(tree.Decode(1), kUnusedHuffmanEntry);

  // No code at all: a one-slot table that decodes nothing.
  TAbDfDecodeHuffmanTree empty(30, kMaxCodeLength, tuDecode);
  empty.Build(std::vector<int>(30, 0), 0, 30, kDistanceExtraBits, 0);
  // With every length zero the lookup width is 0, and the table's single slot, index 0, holds the
  // unused marker.
  EXPECT_EQ(empty.LookupBitLength(), 0);
  EXPECT_EQ(empty.Decode(0), kUnusedHuffmanEntry);
}

TEST(HuffmanTreeTest, OverSubscribedCodesLetTheHigherSymbolWin) {
  // Three codes of length 1: the third code (2) wraps to the first one's bit pattern.
  TAbDfDecodeHuffmanTree tree(3, kMaxCodeLength, tuDecode);
  // Canonical assignment gives codes 0, 1 and 2, and 2 in one bit is 0 again. Symbol 2 is written
  // to slot 0 last, so it wins there and symbol 0 is no longer decoded.
  tree.Build(std::vector<int>{1, 1, 1}, 0, 3, {}, kNoExtraBits);
  EXPECT_EQ(tree.Decode(0), DecodeEntry(2, 1, 0));
  EXPECT_EQ(tree.Decode(1), DecodeEntry(1, 1, 0));
}

TEST(HuffmanTreeTest, BuildTakesItsSliceOfALongerArray) {
  // Literal/length lengths followed by distance lengths, as a dynamic block holds them.
  std::vector<int> lengths(300, 0);
  lengths[290] = 1;  // distance code 0
  lengths[294] = 1;  // distance code 4, one extra bit
  TAbDfDecodeHuffmanTree tree(30, kMaxCodeLength, tuBoth);
  // Build reads indices 290 to 299 as symbols 0 to 9. By symbol order the two 1-bit codes are 0
  // for symbol 0 and 1 for symbol 4.
  tree.Build(lengths, 290, 10, kDistanceExtraBits, kDistanceExtraBitsFirstSymbol);
  EXPECT_EQ(tree.Decode(0), DecodeEntry(0, 1, 0));
  EXPECT_EQ(tree.Decode(1), DecodeEntry(4, 1, 1));
  // Symbol 4's encode entry holds its code 1, its length 1 and the same one extra bit as its
  // decode entry.
  EXPECT_EQ(tree.Encode(4), DecodeEntry(1, 1, 1));
}

TEST(HuffmanTreeTest, FixedLiteralTreeHasRfc1951sCodesAndTheExtraBits) {
  const TAbDfDecodeHuffmanTree& tree = StaticLiteralTree();
  // The fixed literal codes run from 7 to 9 bits, so the table is indexed by 9 bits.
  EXPECT_EQ(tree.LookupBitLength(), 9);
  // The 7-bit code 0000000 is the end of block, whatever the two bits above it.
  for (std::uint32_t high = 0; high < 4; ++high) {
    EXPECT_EQ(tree.Decode(high << 7), DecodeEntry(kEndOfBlockSymbol, 7, 0));
  }
  // Extra-bit counts climb across the length symbols: 264 has none, 265 has one and 284 has five.
  EXPECT_EQ(HuffmanEntryExtraBits(tree.Encode(264)), 0);
  EXPECT_EQ(HuffmanEntryExtraBits(tree.Encode(265)), 1);
  EXPECT_EQ(HuffmanEntryExtraBits(tree.Encode(284)), 5);
  EXPECT_EQ(HuffmanEntryExtraBits(tree.Encode(285)), 16);
  EXPECT_EQ(HuffmanEntryExtraBits(tree.Encode(286)), 99);
  // 'A' (65) has the 8-bit code 0x30 + 65 = 01110001, sent LSB first.
  EXPECT_EQ(tree.Encode(65), DecodeEntry(0b10001110, 8, 0));

  // The code is complete: every symbol decodes back from its own code, with anything above it.
  for (int symbol = 0; symbol < kFixedLiteralLengthCodes; ++symbol) {
    const std::uint32_t encoded = tree.Encode(symbol);
    const int length = HuffmanEntryCodeLength(encoded);
    EXPECT_EQ(length, FixedLiteralLengthCodeLength(symbol));
    // Every 9-bit value whose low bits are the symbol's code must decode back to that symbol. high
    // runs over the 2^(9 - length) settings of the unused top bits, for example 4 settings for a
    // 7-bit code.
    for (std::uint32_t high = 0; high < (1u << (9 - length)); ++high) {
      const std::uint32_t decoded = tree.Decode(HuffmanEntryCode(encoded) | (high << length));
      ASSERT_EQ(HuffmanEntrySymbol(decoded), static_cast<std::uint32_t>(symbol));
      // The encode and decode entries must agree on extra bits, so a mismatch in either table
      // shows here.
      ASSERT_EQ(HuffmanEntryExtraBits(decoded), HuffmanEntryExtraBits(encoded));
    }
  }
}

TEST(HuffmanTreeTest, FixedDistanceTreeHasAllThirtyTwoCodes) {
  const TAbDfDecodeHuffmanTree& tree = StaticDistanceTree();
  // All 32 fixed distance symbols, 30 and 31 included, have 5-bit codes, so the table is indexed
  // by 5 bits.
  EXPECT_EQ(tree.LookupBitLength(), 5);
  for (int symbol = 0; symbol < 32; ++symbol) {
    const std::uint32_t encoded = tree.Encode(symbol);
    EXPECT_EQ(HuffmanEntryCodeLength(encoded), 5);
    // Within one length, canonical codes are the symbols in order, so each stored code is the
    // symbol reversed. ReverseBits16 reverses 16 bits and the shift keeps the top five. Example:
    // symbol 1, 00001, is stored as 10000, which is 16.
    EXPECT_EQ(HuffmanEntryCode(encoded), ReverseBits16(static_cast<std::uint16_t>(symbol)) >> 11);
    EXPECT_EQ(tree.Decode(HuffmanEntryCode(encoded)),
              DecodeEntry(symbol, 5, kDistanceExtraBits[static_cast<std::size_t>(symbol)]));
  }
  // Symbol 29 takes 13 extra bits, and the symbols above it take 14.
  EXPECT_EQ(HuffmanEntryExtraBits(tree.Encode(29)), 13);
  EXPECT_EQ(HuffmanEntryExtraBits(tree.Encode(31)), 14);
}

TEST(HuffmanTreeTest, EncodeOnlyTreesMarkUnusedSymbols) {
  // An encode-only tree for code-length codes, whose lengths are capped at
  // kMaxCodeLengthCodeLength.
  TAbDfDecodeHuffmanTree tree(4, kMaxCodeLengthCodeLength, tuEncode);
  tree.Build(std::vector<int>{1, 0, 1, 0}, 0, 4, {}, kNoExtraBits);
  EXPECT_EQ(tree.Encode(2), DecodeEntry(1, 1, 0));
  // tuEncode builds no decode table, so DecodeTable returns null.
  EXPECT_EQ(tree.DecodeTable(), nullptr);
  // Symbol 1 has length 0, so its encode slot holds the unused marker.
  EXPECT_EQ(tree.EncodeTable()[1], kUnusedHuffmanEntry);
}

TEST(HuffmanTreeTest, MisuseFailsItsPrecondition) {
  // A one-symbol alphabet fails in the constructor.
  EXPECT_EQ(AssertionText([] { TAbDfDecodeHuffmanTree tree(1, kMaxCodeLength, tuBoth); }),
            "TAbDfDecodeHuffmanTree.Create: a huffman tree must be for at least two symbols");

  TAbDfDecodeHuffmanTree tree(4, kMaxCodeLength, tuBoth);
  EXPECT_EQ(AssertionText([&] {
              // A length above the tree's limit fails Build: 16 exceeds the 15-bit cap of a
              // literal tree.
              tree.Build(std::vector<int>{1, 16, 2, 2}, 0, 4, {}, kNoExtraBits);
            }),
            "TAbDfDecodeHuffmanTree.Build: a code length is greater than 15");
  TAbDfDecodeHuffmanTree code_length_tree(19, kMaxCodeLengthCodeLength, tuDecode);
  // Code-length trees have the lower cap of 7, so a length of 8 fails.
  EXPECT_EQ(AssertionText(
                [&] { code_length_tree.Build(std::vector<int>(19, 8), 0, 19, {}, kNoExtraBits); }),
            "TAbDfDecodeHuffmanTree.Build: a code length is greater than 7");

  tree.Build(std::vector<int>{2, 1, 3, 0}, 0, 4, {}, kNoExtraBits);
  // The lengths {2,1,3,0} make the lookup width 3, so the four-bit value 8 is out of range.
  EXPECT_EQ(AssertionText([&] { tree.Decode(8); }),
            "TAbDfDecodeHuffmanTree.Decode: trying to decode too many bits, use LookupBitLength "
            "property");
  // 4 is past the four-symbol alphabet and -1 is below it, and both give the alphabet message.
  EXPECT_EQ(AssertionText([&] { tree.Encode(4); }),
            "TAbDfDecodeHuffmanTree.Encode: trying to encode a symbol that is not in the alphabet");
  EXPECT_EQ(AssertionText([&] { tree.Encode(-1); }),
            "TAbDfDecodeHuffmanTree.Encode: trying to encode a symbol that is not in the alphabet");
  // Symbol 3 is in range but has length 0, which gets its own message.
  EXPECT_EQ(AssertionText([&] { tree.Encode(3); }),
            "TAbDfDecodeHuffmanTree.Encode: trying to encode a symbol that was not used");
}

}  // namespace
}  // namespace kovlin
