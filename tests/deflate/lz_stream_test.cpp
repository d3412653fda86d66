/*
 * Tests TAbDfLZStream, the buffer of literal and match tokens for one block. The tests cover how
 * appending signals that a block should end, the symbol counts and byte total it keeps, and what
 * Clear resets. They also cover its bit estimate under the fixed code and how Encode writes tokens
 * through Huffman trees into a bit stream. Each test builds a Fixture that chains a memory source,
 * an input window and the token buffer, then appends tokens directly. Expected encodings come from
 * FixedCodeModel, which packs bits as Deflate does, so its bytes can be compared with Encode's
 * output.
 */
#include "deflate/lz_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deflate/huffman_tree.h"
#include "deflate/input_window.h"
#include "deflate/out_bit_stream.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A token buffer over a window on the given input.
struct Fixture {
  // Members are initialized in declaration order, so the source exists before the window reads it,
  // and the window exists before the token buffer takes its address; reordering the fields would
  // break this.
  explicit Fixture(Bytes input = {}, bool deflate64 = false)
      : source(std::move(input)),
        window(&source, 0, 32768, 32, deflate64, true, nullptr),
        tokens(&window, nullptr, deflate64) {}
  MemoryStream source;
  TAbDfInputWindow window;
  TAbDfLZStream tokens;
};

TEST(TAbDfLZStream, ABlockOfLiteralsEndsAtItsMaximum) {
  Fixture f;
  // The first 32767 literals report no block end; the 32768th does, with BlockBytes at 32768.
  for (int i = 1; i < 32768; ++i) ASSERT_FALSE(f.tokens.AppendLiteral('x')) << i;
  EXPECT_TRUE(f.tokens.AppendLiteral('x'));
  EXPECT_EQ(f.tokens.BlockBytes(), 32768);
  // Every further token asks again.
  EXPECT_TRUE(f.tokens.AppendLiteral('x'));
}

// At every 8192nd token a block whose rough coded size is below half its input ends early; one
// whose matches are short and far (many extra bits) does not.
TEST(TAbDfLZStream, AWellCompressingBlockEndsAtAMultipleOf8192Tokens) {
  Fixture f;
  for (int i = 0; i < 4097; ++i) ASSERT_FALSE(f.tokens.AppendLiteral('a'));
  for (int i = 1; i < 4095; ++i) ASSERT_FALSE(f.tokens.AppendMatch(258, 1)) << i;
  // 4097 literals plus 4095 matches: this is token 8192, and a block coding far less than its
  // input ends here.
  EXPECT_TRUE(f.tokens.AppendMatch(258, 1));

  Fixture g;
  for (int i = 0; i < 4097; ++i) g.tokens.AppendLiteral('a');
  // Length 3 at distance 30000 uses distance code 29 with 13 extra bits, so at token 8192 the
  // estimate is not below half and the block goes on.
  for (int i = 0; i < 4095; ++i) ASSERT_FALSE(g.tokens.AppendMatch(3, 30000)) << i;

  // Not with more matches than literals, however well they compress.
  Fixture h;
  for (int i = 0; i < 8192; ++i) ASSERT_FALSE(h.tokens.AppendMatch(258, 1)) << i;
}

TEST(TAbDfLZStream, CountsAndClear) {
  Fixture f(Bytes(100, 'z'));
  f.tokens.AppendLiteral(0);
  f.tokens.AppendLiteral(0);
  // Length 10 maps to symbol 264 and distance 300 to code 16 (257..384); length 258 maps to symbol
  // 285 and distance 1 to code 0.
  f.tokens.AppendMatch(10, 300);
  f.tokens.AppendMatch(258, 1);
  EXPECT_EQ(f.tokens.LiteralCount(), 2u);
  EXPECT_EQ(f.tokens.MatchCount(), 2u);
  // The total counts input bytes covered: 1 + 1 + 10 + 258 = 270.
  EXPECT_EQ(f.tokens.BlockBytes(), 270);
  EXPECT_EQ(f.tokens.LiteralLengthCounts()[0], 2u);
  // Symbol 256, the block end, is counted once although it was never appended.
  EXPECT_EQ(f.tokens.LiteralLengthCounts()[256], 1u);
  EXPECT_EQ(f.tokens.LiteralLengthCounts()[264], 1u);
  EXPECT_EQ(f.tokens.LiteralLengthCounts()[285], 1u);
  EXPECT_EQ(f.tokens.DistanceCounts()[16], 1u);
  EXPECT_EQ(f.tokens.DistanceCounts()[0], 1u);

  f.window.AdvanceByOne();
  f.window.AdvanceByOne();
  // With the window at 2, Clear(true) puts the block start one byte back and empties tokens and
  // counts, but keeps symbol 256 counted.
  f.tokens.Clear(true);
  EXPECT_EQ(f.tokens.BlockStartOffset(), 1) << "a held-back match starts one byte back";
  EXPECT_EQ(f.tokens.TokenCount(), 0u);
  EXPECT_EQ(f.tokens.BlockBytes(), 0);
  EXPECT_EQ(f.tokens.LiteralLengthCounts()[0], 0u);
  EXPECT_EQ(f.tokens.LiteralLengthCounts()[256], 1u);
  EXPECT_EQ(f.tokens.DistanceCounts()[16], 0u);
  f.tokens.Clear();
  EXPECT_EQ(f.tokens.BlockStartOffset(), 2);
}

TEST(TAbDfLZStream, ImpossibleMatchesAreRefused) {
  // In Deflate64 mode both lengths and distances reach 65536; the failures come from the
  // translator that AppendMatch uses.
  Fixture f({}, true);
  const auto expect_failure = [&](int length, int distance, const char* message) {
    try {
      f.tokens.AppendMatch(length, distance);
      ADD_FAILURE() << "no failure: " << length << ", " << distance;
    } catch (const AssertionFailure& failure) {
      EXPECT_STREQ(failure.what(), message);
    }
  };
  expect_failure(2, 1, "TAbDfTranslator.Translate: length should be 3..65536");
  expect_failure(65537, 1, "TAbDfTranslator.Translate: length should be 3..65536");
  expect_failure(3, 0, "TAbDfTranslator.Translate: distance should be 1..65536");
  expect_failure(3, 65537, "TAbDfTranslator.Translate: distance should be 1..65536");
}

TEST(TAbDfLZStream, StaticBitCount) {
  for (const bool deflate64 : {false, true}) {
    Fixture f({}, deflate64);
    // With no tokens the estimate is just the 7-bit code of symbol 256.
    EXPECT_EQ(f.tokens.StaticBitCount(), 7) << "the end symbol alone";
    f.tokens.AppendLiteral('a');       // 8
    f.tokens.AppendLiteral(200);       // 9
    f.tokens.AppendMatch(3, 1);        // 7 + 5
    f.tokens.AppendMatch(13, 5);       // 266: 7 + 1, code 4: 5 + 1
    f.tokens.AppendMatch(100, 20000);  // 279: 7 + 4, code 28: 5 + 13
    f.tokens.AppendMatch(200, 2);      // 283: 8 + 5, code 1: 5
    f.tokens.AppendMatch(258, 32768);  // 285: 8 (24 in Deflate64), code 29: 5 + 13
    // In Deflate64, symbol 285 is followed by 16 extra bits, so the 258 match costs 24 bits there
    // instead of 8.
    EXPECT_EQ(f.tokens.StaticBitCount(), 7 + 8 + 9 + 12 + 14 + 29 + 18 + (deflate64 ? 24 : 8) + 18)
        << deflate64;
  }
}

// The fixed code's codes, written most significant bit first, and extra bits as they are.
class FixedCodeModel {
 public:
  void Symbol(int symbol) {
    // Fixed-code ranges: 0-143 use 8 bits from 0x30, 144-255 use 9 bits from 0x190, 256-279 use 7
    // bits from 0, and 280-287 use 8 bits from 0xC0; for example, 'a' (97) becomes 0x91 in 8 bits.
    if (symbol < 144)
      Code(0x30 + symbol, 8);
    else if (symbol < 256)
      Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
      Code(symbol - 256, 7);
    else
      Code(0xC0 + symbol - 280, 8);
  }
  void Distance(int code) { Code(code, 5); }
  void Extra(std::uint32_t value, int count) {
    // Extra bits go least significant first, unlike Huffman codes.
    for (int i = 0; i < count; ++i) bits_.push_back((value >> i) & 1);
  }
  Bytes ToBytes() const {
    // Bits fill each byte from its lowest bit, and the last byte is padded with zeros.
    Bytes bytes((bits_.size() + 7) / 8);
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) bytes[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
    return bytes;
  }

 private:
  void Code(int code, int length) {
    for (int i = length - 1; i >= 0; --i) bits_.push_back((code >> i) & 1);
  }
  std::vector<bool> bits_;
};

Bytes EncodeFixed(TAbDfLZStream& tokens, bool deflate64) {
  MemoryStream dest;
  {
    // The bit stream has its own scope so that it is destroyed before dest.Data() is read; the
    // comparison relies on its last partial byte having been written by then.
    TAbDfOutBitStream out(&dest);
    tokens.Encode(out, StaticLiteralTree(), deflate64, StaticDistanceTree());
  }
  return dest.Data();
}

TEST(TAbDfLZStream, EncodeWritesEachTokenWithItsExtraBits) {
  Fixture f;
  f.tokens.AppendLiteral('a');
  f.tokens.AppendLiteral(200);
  f.tokens.AppendMatch(13, 5);
  f.tokens.AppendMatch(258, 32768);
  f.tokens.AppendMatch(227, 24577);
  FixedCodeModel model;
  model.Symbol('a');
  model.Symbol(200);
  // 13 is the first length of symbol 266 (13-14), so its one extra bit is 0; distance 5 is the
  // first of code 4 (5-6).
  model.Symbol(266), model.Extra(0, 1), model.Distance(4), model.Extra(0, 1);
  // In plain Deflate, 258 is symbol 285 with no extra bits; distance 32768 is in code 29, which
  // starts at 24577, so its 13 extra bits hold 8191.
  model.Symbol(285), model.Distance(29), model.Extra(32768 - 24577, 13);
  // 227 is the first length of symbol 284, with 5 extra bits of 0; no end-of-block symbol follows,
  // so Encode writes only the tokens.
  model.Symbol(284), model.Extra(0, 5), model.Distance(29), model.Extra(0, 13);
  EXPECT_EQ(EncodeFixed(f.tokens, false), model.ToBytes());
}

// Deflate64: symbol 285 carries length - 3 in 16 bits, and distances reach codes 30 and 31.
TEST(TAbDfLZStream, Deflate64LengthsAndDistances) {
  Fixture f({}, true);
  f.tokens.AppendMatch(300, 40000);
  f.tokens.AppendMatch(258, 65536);
  f.tokens.AppendMatch(65536, 1);
  FixedCodeModel model;
  // 300 gives symbol 285 with 297 in 16 bits; 40000 falls in code 30, which starts at 32769, so
  // its 14 extra bits hold 7231.
  model.Symbol(285), model.Extra(297, 16), model.Distance(30), model.Extra(40000 - 32769, 14);
  // 258 is coded here as 285 with 255; 65536 is the top of code 31, which starts at 49153.
  model.Symbol(285), model.Extra(255, 16), model.Distance(31), model.Extra(65536 - 49153, 14);
  // The longest length, 65536, carries 65533; distance 1 is code 0 with no extra bits.
  model.Symbol(285), model.Extra(65533, 16), model.Distance(0);
  EXPECT_EQ(EncodeFixed(f.tokens, true), model.ToBytes());
}

TEST(TAbDfLZStream, PlainDeflateRefusesDeflate64Distances) {
  Fixture f;
  f.tokens.AppendLiteral('a');
  // The append accepts distance 40000 because the translator allows up to 65536; the refusal comes
  // only when Encode is told to write plain Deflate.
  f.tokens.AppendMatch(10, 40000);
  MemoryStream dest;
  TAbDfOutBitStream out(&dest);
  try {
    f.tokens.Encode(out, StaticLiteralTree(), false, StaticDistanceTree());
    ADD_FAILURE() << "no failure";
  } catch (const AssertionFailure& failure) {
    EXPECT_STREQ(
        failure.what(),
        "TAbDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
  }
}

TEST(TAbDfLZStream, ReadBlockSourceReadsOnFromTheBlockStart) {
  const std::string text = "0123456789abcdef";
  Fixture f(Bytes(text.begin(), text.end()));
  // Three advances put the window at offset 3, and Clear starts the block there.
  for (int i = 0; i < 3; ++i) f.window.AdvanceByOne();
  f.tokens.Clear();
  std::uint8_t piece[5] = {};
  f.tokens.ReadBlockSource(piece, 4);
  EXPECT_EQ(std::string(piece, piece + 4), "3456");
  // The second read continues where the first stopped instead of restarting at the block start.
  f.tokens.ReadBlockSource(piece, 5);
  EXPECT_EQ(std::string(piece, piece + 5), "789ab");
  EXPECT_EQ(f.source.Position(), 16) << "the source is put back";
}

}  // namespace
}  // namespace kovlin
