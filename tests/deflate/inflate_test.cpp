/*
 * Tests the deflate decoder by building bit streams by hand, by decoding zlib's raw deflate
 * output, and by comparing every visible result against a field-by-field reference decoder.
 * BitWriter packs block headers, fields and Huffman codes least significant bit first. Decode runs
 * a decoder over a ChunkedStream, applying Settings to a TAbDeflateHelper, and collects the error
 * text, output, checksum, source position, byte counts and progress reports into an Outcome.
 * Outcome's defaulted equality lets a whole run be compared in one step. Cause returns only the
 * internal cause of an inflate error. Later tests check the table-driven decoder against the flat
 * Huffman tree on random code lengths, and a parameterized suite repeats the reference comparisons
 * for each fast kernel this processor can run.
 */
#include "deflate/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "deflate/deflate_constants.h"
#include "deflate/deflate_exceptions.h"
#include "deflate/huffman_tree.h"
#include "deflate/inflate_fast.h"
#include "deflate/inflate_tables.h"
#include "fuzz/reference_inflate.h"
#include "platform/exceptions.h"
#include "tests/deflate/deflate_test_support.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Bytes;
using test::DataKind;
using test::MakeData;
using test::ZlibCrc;
using test::ZlibDeflateRaw;

// Builds deflate data bit by bit, least significant bit first.
class BitWriter {
 public:
  // Appends the low count bits of value, bit 0 first, which is how deflate packs its fields; a
  // count of 0 appends nothing.
  BitWriter& Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1);
    return *this;
  }
  // A Huffman code from an encode entry (already bit-reversed for this order).
  BitWriter& Code(std::uint32_t encode_entry) {
    // The pattern in the entry is already reversed, so writing it low bit first puts the code's
    // first bit first in the stream, as deflate requires for Huffman codes.
    return Bits(HuffmanEntryCode(encode_entry), HuffmanEntryCodeLength(encode_entry));
  }
  BitWriter& Header(bool final_block, int type) {
    // BFINAL comes first, then the two-bit BTYPE. With type 1 this writes bits 1, 1, 0.
    return Bits(final_block ? 1 : 0, 1).Bits(type, 2);
  }
  // Stored blocks need their LEN field on a byte boundary. On a writer that is already aligned,
  // this adds nothing.
  BitWriter& AlignToByte() {
    while (bit_count_ % 8 != 0) PutBit(0);
    return *this;
  }
  BitWriter& Byte(std::uint8_t value) { return Bits(value, 8); }
  // Returns a copy, so the writer can go on appending after a caller has taken the data.
  Bytes Data() const { return bytes_; }

 private:
  void PutBit(std::uint32_t bit) {
    // A zero byte is added only when the bit count reaches a multiple of 8. Bits never set stay 0,
    // which also serves as the final padding.
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    // The bit lands at position bit_count_ % 8 of the last byte. For example, at bit_count_ 10 it
    // sets bit 2 of the second byte.
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | bit << (bit_count_ % 8));
    ++bit_count_;
  }
  Bytes bytes_;
  // Counts bits, not bytes; bytes_ always holds bit_count_ / 8 bytes, rounded up.
  std::size_t bit_count_ = 0;
};

// Fixed-code pieces.
std::uint32_t Lit(int symbol) { return StaticLiteralTree().Encode(symbol); }
// Encode entries from the fixed literal/length and distance trees, for use with BitWriter::Code.
std::uint32_t Dist(int code) { return StaticDistanceTree().Encode(code); }

// A seeded mt19937 picks words, so the same seed always gives the same data. The repeated words
// make the data compress well, and the final resize cuts the last word so the size is exact.
Bytes TextLike(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"deflate ", "window ", "the ",    "of ", "huffman ",
                                       "\n",       "code ",   "length ", "42 ", "bit "};
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    // random() % 10 picks one of the ten entries in kWords.
    const char* word = kWords[random() % 10];
    out.insert(out.end(), word, word + std::char_traits<char>::length(word));
  }
  out.resize(size);
  return out;
}

// Holds everything one decoding run can show. The defaulted == compares all fields, so two
// decoders agree only if they match even in source position, byte counts and every progress
// report.
struct Outcome {
  std::string error;  // exception class and message; empty on success
  Bytes output;
  std::uint32_t checksum = 0;
  std::int64_t source_position = 0;
  // The -1 defaults are never seen after Decode, which always overwrites both counts from the
  // helper.
  std::int64_t compressed = -1;
  std::int64_t uncompressed = -1;
  std::vector<int> progress;

  bool operator==(const Outcome&) const = default;
};

using InflateFunction = std::function<std::uint32_t(Stream*, Stream*, TAbDeflateHelper*)>;

// A source that hands over at most chunk bytes per read.
class ChunkedStream : public MemoryStream {
 public:
  ChunkedStream(Bytes data, std::int64_t chunk) : MemoryStream(std::move(data)), chunk_(chunk) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // Caps every request at chunk_ bytes, so a decoder that expects one read to fill its buffer
    // will misbehave. The default chunk of 1 << 30 leaves reads effectively uncapped.
    return MemoryStream::Read(buffer, std::min(count, chunk_));
  }

 private:
  std::int64_t chunk_;
};

struct Settings {
  // The base option set for these tests; tests OR further option bits onto it.
  std::uint32_t options = 0x0F;
  // With 0, decoding runs to the end of the stream. The partial tests show that a positive value
  // stops output near that many bytes.
  std::int64_t partial = 0;
  std::int64_t chunk = 1 << 30;  // bytes per source read
  bool progress = false;
  // Reports are counted from 1. The default of -1 never equals a report count, so the handler
  // never throws.
  int abort_at_report = -1;  // the progress handler raises EAbAbortProgress at this report
};

// Runs inflate, which is Inflate or the reference, with the given settings and records the result.
// Output, source position and counters are read even after an error, so partial output and the
// point where decoding stopped are compared too.
Outcome Decode(const Bytes& data, const Settings& settings = {},
               const InflateFunction& inflate = Inflate) {
  ChunkedStream source(data, settings.chunk);
  MemoryStream destination;
  TAbDeflateHelper helper;
  helper.SetOptions(settings.options);
  helper.SetPartialInflateSize(settings.partial);
  Outcome outcome;
  // Progress is wired up only on request, so in every other test Outcome::progress stays empty and
  // equality ignores it.
  if (settings.progress) {
    helper.SetSourceSize(-1);
    helper.OnProgressPercent = [&](int percent) {
      outcome.progress.push_back(percent);
      // Throws on the abort_at_report-th call. The abort test then expects an empty error, so the
      // exception never reaches the catch blocks here.
      if (static_cast<int>(outcome.progress.size()) == settings.abort_at_report) {
        throw EAbAbortProgress("cancelled");
      }
    };
  }
  // Only EAbInflateError and other Exception types are caught. Anything else escapes and fails the
  // test.
  try {
    outcome.checksum = inflate(&source, &destination, &helper);
  } catch (const EAbInflateError& error) {
    // The prefix separates inflate errors from other exceptions when two outcomes are compared.
    outcome.error = std::string("EAbInflateError: ") + error.what();
  } catch (const Exception& error) {
    outcome.error = std::string("other: ") + error.what();
  }
  outcome.output = destination.Data();
  outcome.source_position = source.Position();
  outcome.compressed = helper.CompressedBytes();
  outcome.uncompressed = helper.UncompressedBytes();
  return outcome;
}

// Decodes data from an uncapped MemoryStream and returns the internal cause of the
// EAbInflateError. It also checks that the full message wraps that cause in the fixed text.
// Exceptions of other types are not caught, and a successful decode returns the marker string.
std::string Cause(const Bytes& data, std::uint32_t options = 0x0F) {
  MemoryStream source(data);
  MemoryStream destination;
  TAbDeflateHelper helper;
  helper.SetOptions(options);
  try {
    Inflate(&source, &destination, &helper);
  } catch (const EAbInflateError& error) {
    EXPECT_EQ(error.Message(),
              "Rizozoza inflate error, possibly a corrupted compressed stream. (Internal cause: " +
                  error.Cause() + ")");
    return error.Cause();
  }
  return "(no inflate error)";
}

// Turns output bytes into a string so comparisons with literals read clearly.
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// 0x03 0x00 is a final fixed block holding only end-of-block. That is bit 1 for BFINAL, then BTYPE
// 1, then code 256's seven zero bits: 10 bits in two bytes. The bytes 0xAA 0xBB after it must stay
// unread.
TEST(InflateTest, EmptyFixedBlockGivesTheChecksumOfNothingAndStopsAfterIt) {
  const Bytes data = {0x03, 0x00, 0xAA, 0xBB};
  const Outcome crc = Decode(data);
  EXPECT_EQ(crc.error, "");
  EXPECT_TRUE(crc.output.empty());
  // The CRC-32 of no data is 0, while the Adler-32 of no data, checked next, is 1.
  EXPECT_EQ(crc.checksum, 0x00000000u);
  EXPECT_EQ(crc.source_position, 2);
  EXPECT_EQ(crc.compressed, 2);
  EXPECT_EQ(crc.uncompressed, 0);
  EXPECT_EQ(Decode(data, {.options = 0x0F | OptionAdler32}).checksum, 0x00000001u);
}

TEST(InflateTest, StoredBlocks) {
  // An empty stored block, then a final one of 5 bytes, then a trailer.
  BitWriter w;
  // An empty, non-final stored block: LEN 0, and NLEN 0xFFFF as its ones' complement.
  w.Header(false, kStoredBlock).AlignToByte().Bits(0, 16).Bits(0xFFFF, 16);
  // NLEN 0xFFFA is ~5 in 16 bits, so this final stored block carries 5 bytes.
  w.Header(true, kStoredBlock).AlignToByte().Bits(5, 16).Bits(0xFFFA, 16);
  for (char c : std::string("hello")) w.Byte(static_cast<std::uint8_t>(c));
  Bytes data = w.Data();
  // The trailing 'T' is not part of the stream, so the source must stop just before it.
  data.push_back('T');
  const Outcome outcome = Decode(data);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(AsText(outcome.output), "hello");
  EXPECT_EQ(outcome.checksum, ZlibCrc(outcome.output));
  EXPECT_EQ(outcome.source_position, static_cast<std::int64_t>(data.size()) - 1);

  // 01 0A 00 F5 FF + 10 bytes: the stored form a stored-only encoder writes.
  Bytes stored = {0x01, 0x0A, 0x00, 0xF5, 0xFF};
  // Byte 0x01 holds BFINAL 1 and BTYPE 0, with the rest of that byte as padding. Then come LEN 10
  // little-endian (0A 00) and NLEN F5 FF.
  for (int i = 0; i < 10; ++i) stored.push_back(static_cast<std::uint8_t>('0' + i));
  EXPECT_EQ(AsText(Decode(stored).output), "0123456789");
}

TEST(InflateTest, FixedBlockCopiesOverlapForward) {
  // 'a', then length 10 (symbol 264) at distance 1 (code 0): eleven 'a'.
  BitWriter w;
  // Symbol 264 is length 10 with no extra bits, and distance code 0 is distance 1. Each copied
  // byte therefore reads the byte just written: 1 + 10 = 11 'a'.
  w.Header(true, kFixedBlock).Code(Lit('a')).Code(Lit(264)).Code(Dist(0)).Code(Lit(256));
  EXPECT_EQ(AsText(Decode(w.Data()).output), std::string(11, 'a'));
  // 10 ASCII 'a' (4B 84 03 00 is what an encoder writes for them in one fixed block).
  EXPECT_EQ(AsText(Decode({0x4B, 0x84, 0x03, 0x00}).output), std::string(10, 'a'));
}

TEST(InflateTest, Symbol285IsLength258InDeflateAndCarriesSixteenBitsInDeflate64) {
  BitWriter plain;
  // In plain deflate, symbol 285 is length 258 with no extra bits: 1 literal + 258 copied = 259
  // 'x'.
  plain.Header(true, kFixedBlock).Code(Lit('x')).Code(Lit(285)).Code(Dist(0)).Code(Lit(256));
  EXPECT_EQ(AsText(Decode(plain.Data()).output), std::string(259, 'x'));

  BitWriter wide;
  // In Deflate64, symbol 285 takes 16 extra bits over base 3. They sit between the length code and
  // the distance code: 3 + 997 = 1000 copied, plus the literal, gives 1001.
  wide.Header(true, kFixedBlock).Code(Lit('x')).Code(Lit(285)).Bits(997, 16).Code(Dist(0));
  wide.Code(Lit(256));
  EXPECT_EQ(AsText(Decode(wide.Data(), {.options = 0x0F | OptionDeflate64}).output),
            std::string(1001, 'x'));

  // Deflate64's distance codes 30 and 31 reach 32769 and more back.
  Bytes expected = TextLike(40000, 1);
  BitWriter far;
  // LEN and NLEN are masked to 16 bits. 40000 fits, so the stored block carries all of expected
  // and fills the history past 32768.
  far.Header(false, kStoredBlock).AlignToByte().Bits(40000 & 0xFFFF, 16).Bits(~40000 & 0xFFFF, 16);
  for (std::uint8_t byte : expected) far.Byte(byte);
  // Length 3 + 7 = 10. Distance code 30 has base 32769 and 14 extra bits, so 100 makes distance
  // 32869.
  far.Header(true, kFixedBlock).Code(Lit(285)).Bits(7, 16).Code(Dist(30)).Bits(100, 14);
  far.Code(Lit(256));
  // The copy starts 32869 bytes before position 40000, at index 7131. The distance far exceeds the
  // length, so the 10 bytes are read straight from the stored text.
  for (int i = 0; i < 10; ++i) expected.push_back(expected[40000 - 32869 + i]);
  EXPECT_EQ(Decode(far.Data(), {.options = 0x0F | OptionDeflate64}).output, expected);
}

TEST(InflateTest, Deflate64CopiesLongerThanASlideKeepTheWindowInBounds) {
  // Each copy of 65538 bytes moves the write position further than one slide of 32768 takes it
  // back; the window slides until it is below its write point again, so the fourth copy still
  // fits. (Found by the Deflate64 fuzz target.)
  BitWriter w;
  // Each 285 with extra 65535 copies 3 + 65535 = 65538 bytes at distance 1, which repeats the
  // single 'a'.
  w.Header(true, kFixedBlock).Code(Lit('a'));
  for (int i = 0; i < 4; ++i) w.Code(Lit(285)).Bits(65535, 16).Code(Dist(0));
  w.Code(Lit(256));
  const Outcome outcome = Decode(w.Data(), {.options = 0x0F | OptionDeflate64});
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.output, Bytes(1 + 4 * 65538, 'a'));
}

// Inputs the fuzz targets found faults with, named after the fault; "deflate64-" ones are
// Deflate64 data. Each must decode exactly as the field-by-field reference does.
TEST(InflateTest, FuzzFindingsDecodeAsTheReferenceDoes) {
  // The build names the folder: __FILE__ may be relative to the build folder (a compiler cache
  // rewrites paths so that its entries serve every checkout), and tests run elsewhere.
  const std::filesystem::path folder = KOVLIN_INFLATE_FINDINGS_DIR;
  // Counts the files, so the check at the end fails if the folder is empty.
  int count = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    std::ifstream stream(file.path(), std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // The filename prefix alone decides whether Deflate64 is turned on for that file.
    const bool deflate64 = file.path().filename().string().starts_with("deflate64-");
    const Settings settings{.options = 0x0F | (deflate64 ? OptionDeflate64 : 0u)};
    // Compares whole Outcomes, so error text, partial output and the stopping position must all
    // match the reference.
    EXPECT_EQ(Decode(data, settings), Decode(data, settings, reference::ReferenceInflate))
        << file.path();
    ++count;
  }
  EXPECT_GT(count, 0);
}

// A dynamic block header that sends every code length as itself, with the code-length code given.
void DynamicHeader(BitWriter& w, bool final_block, const std::vector<int>& literal_lengths,
                   const std::vector<int>& distance_lengths,
                   const std::vector<std::pair<int, int>>& code_length_symbols,
                   std::vector<int> code_length_lengths = std::vector<int>(19, 5)) {
  // Builds an encoding tree for the 19 code-length symbols from code_length_lengths. The default
  // of nineteen 5-bit lengths uses 19 of 32 patterns and leaves the rest unreached.
  TAbDfDecodeHuffmanTree code_length_code(19, 7, tuEncode);
  code_length_code.Build(code_length_lengths, 0, 19, {}, kNoExtraBits);
  w.Header(final_block, kDynamicBlock);
  // HLIT is the literal/length count minus 257 and HDIST the distance count minus 1, five bits
  // each. The callers' vectors must hold 257 to 288 and 1 to 32 entries.
  w.Bits(static_cast<std::uint32_t>(literal_lengths.size() - 257), 5);
  w.Bits(static_cast<std::uint32_t>(distance_lengths.size() - 1), 5);
  // HCLEN 15 means all 19 code-length lengths follow.
  w.Bits(19 - 4, 4);
  // The 3-bit lengths go out in the fixed kCodeLengthOrder permutation, not in symbol order, and
  // each length must fit in 3 bits.
  for (int i = 0; i < 19; ++i) w.Bits(code_length_lengths[kCodeLengthOrder[i]], 3);
  // Symbols are written exactly as given, so callers can send invalid sequences on purpose. The
  // extras are 2 bits for 16 (repeat 3 to 6), 3 bits for 17 (3 to 10 zeros) and 7 bits for 18 (11
  // to 138 zeros).
  for (const auto& [symbol, extra] : code_length_symbols) {
    w.Code(code_length_code.Encode(symbol));
    if (symbol == 16) w.Bits(extra, 2);
    if (symbol == 17) w.Bits(extra, 3);
    if (symbol == 18) w.Bits(extra, 7);
  }
}

// Sends every length as its own code-length symbol, with no repeat codes. This works because each
// length is 0 to 15.
std::vector<std::pair<int, int>> Plainly(const std::vector<int>& literal_lengths,
                                         const std::vector<int>& distance_lengths) {
  std::vector<std::pair<int, int>> symbols;
  for (int length : literal_lengths) symbols.emplace_back(length, 0);
  for (int length : distance_lengths) symbols.emplace_back(length, 0);
  return symbols;
}

// Literal/length lengths: 'a', 'b', end of block and length symbol 257 get codes of length 2.
std::vector<int> SmallLiteralLengths() {
  // 258 entries give HLIT 1. Four 2-bit codes fill the 2-bit space exactly, so the code is
  // complete.
  std::vector<int> lengths(258, 0);
  lengths['a'] = lengths['b'] = lengths[256] = lengths[257] = 2;
  return lengths;
}

TEST(InflateTest, DynamicBlockWithRepeatCodes) {
  // The lengths of SmallLiteralLengths and two distance codes of length 2, sent with runs of
  // zeros and a repeat that runs on from the literal/length lengths into the distance lengths.
  const std::vector<int> literal_lengths = SmallLiteralLengths();
  const std::vector<int> distance_lengths = {2, 2};
  const std::vector<std::pair<int, int>> symbols = {
      {18, 'a' - 11},  // 0..96: zero
      {2, 0},          // 'a'
      {2, 0},          // 'b'
      {18, 138 - 11},  // 99..236: zero
      {18, 19 - 11},   // 237..255: zero
      {2, 0},          // 256
      {16, 0},         // 257 and both distance codes: the previous length, 3 times
  };
  BitWriter w;
  DynamicHeader(w, true, literal_lengths, distance_lengths, symbols);
  TAbDfDecodeHuffmanTree literals(286, 15, tuEncode);
  // Builds with symbols 0 to 257 only, matching the 258 lengths sent. 257 is the first length
  // symbol, which is why kLengthExtraBits is offset by 257.
  literals.Build(literal_lengths, 0, 258, kLengthExtraBits, 257);
  TAbDfDecodeHuffmanTree distances(30, 15, tuEncode);
  distances.Build(distance_lengths, 0, 2, kDistanceExtraBits, 0);
  w.Code(literals.Encode('a')).Code(literals.Encode('b'));
  // Starting from "ab", a copy of 3 at distance 2 reads 'a', 'b', 'a' in turn; the last of these
  // is a byte the copy itself just wrote, giving "ababa".
  w.Code(literals.Encode(257)).Code(distances.Encode(1));  // length 3, distance 2
  w.Code(literals.Encode(256));
  EXPECT_EQ(AsText(Decode(w.Data()).output), "ababa");
}

TEST(InflateTest, EveryBadStreamRaisesItsCause) {
  // One malformed stream: how to write it, the options to decode it with, and the exact cause
  // expected.
  struct Case {
    const char* name;
    std::function<void(BitWriter&)> write;
    std::uint32_t options;
    const char* cause;
    std::size_t keep = 0;  // when not 0, only this many bytes of the data
    // The cause lies at the end of the data, so trailing bytes would change it.
    bool at_end = false;
  };
  const std::vector<int> small = SmallLiteralLengths();
  // Each case is decoded twice, and for each decode the cause is checked and the whole Outcome is
  // compared with the reference.
  const std::vector<Case> cases = {
      {"block type 3", [](BitWriter& w) { w.Header(true, 3).Bits(0, 16); }, 0x0F,
       "starting new block, but invalid block type [Inflate]"},
      {"stored NLEN", [](BitWriter& w) { w.Header(true, 0).AlignToByte().Bits(5, 16).Bits(5, 16); },
       0x0F, "invalid stored block (length and NOT length do not match) [InflateStoredBlock]"},
      {"stored data runs out",
       [](BitWriter& w) { w.Header(true, 0).AlignToByte().Bits(500, 16).Bits(~500, 16).Byte(1); },
       0x0F, "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]", 0, true},
      {"fixed symbol 286", [](BitWriter& w) { w.Header(true, 1).Code(Lit(286)).Bits(0, 16); }, 0x0F,
       "decoded an invalid length symbol: greater than 285 [DecodeData]"},
      {"fixed distance code 30",
       [](BitWriter& w) { w.Header(true, 1).Code(Lit('a')).Code(Lit(257)).Code(Dist(30)); }, 0x0F,
       "decoded an invalid distance symbol: greater than 29 [DecodeData]"},
      {"distance before the output",
       [](BitWriter& w) { w.Header(true, 1).Code(Lit('a')).Code(Lit(257)).Code(Dist(1)); }, 0x0F,
       "decoded a distance of 2, but only 1 bytes have been produced [DecodeData]"},
      {"distance before the output in Deflate64",
       [](BitWriter& w) { w.Header(true, 1).Code(Lit(257)).Code(Dist(31)).Bits(0, 14); },
       0x0F | OptionDeflate64,
       "decoded a distance of 49153, but only 0 bytes have been produced [DecodeData]"},
      {"HLIT above 286", [](BitWriter& w) { w.Header(true, 2).Bits(30, 5).Bits(0, 5).Bits(0, 4); },
       0x0F, "count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]"},
      {"HDIST above 30", [](BitWriter& w) { w.Header(true, 2).Bits(0, 5).Bits(30, 5).Bits(0, 4); },
       0x0F, "count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]"},
      {"repeat at the start",
       [&](BitWriter& w) {
         // The first code-length symbol is 16, a repeat with no earlier length to repeat.
         DynamicHeader(w, true, small, {1}, {{16, 0}});
       },
       0x0F,
       "repeat of the previous code length, but no length precedes it {ReadLitDistCodeLengths}"},
      {"repeat past the counts",
       [&](BitWriter& w) {
         // Three runs of 127 + 11 = 138 zeros make 414 lengths, more than the 258 + 1 that HLIT
         // and HDIST allow.
         DynamicHeader(w, true, small, {1}, {{18, 127}, {18, 127}, {18, 127}});
       },
       0x0F,
       "a repeated code length runs past the literal and distance code counts "
       "{ReadLitDistCodeLengths}"},
      {"code-length symbol no code reaches",
       // Nineteen 5-bit codes leave 5-bit patterns unreached: 11111 reversed is code 31.
       [&](BitWriter& w) {
         DynamicHeader(w, true, small, {1}, {});
         w.Bits(0x1F, 5);
       },
       0x0F, "decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}"},
      {"code-length code without codes",
       [&](BitWriter& w) { DynamicHeader(w, true, small, {1}, {}, std::vector<int>(19, 0)); }, 0x0F,
       "decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}"},
      {"literal no code reaches",
       // 'a', 'b', 256, 257 use 00 01 10 11 (2 bits each): add a 3-bit code, leaving a hole.
       [&](BitWriter& w) {
         std::vector<int> lengths = small;
         lengths[257] = 3;
         // The lengths are sent plainly, so the header is valid, and the hole is reached only in
         // the data.
         DynamicHeader(w, true, lengths, {1}, Plainly(lengths, {1}));
         w.Bits(0x7, 3);  // reversed 111: beyond the only 3-bit code 110
       },
       0x0F, "decoded an invalid length symbol: greater than 285 [DecodeData]"},
      {"Deflate64 distance no code reaches",
       [&](BitWriter& w) {
         // One distance code of length 1 gets the pattern 0, so a first distance bit of 1 matches
         // no code.
         DynamicHeader(w, true, small, {1}, Plainly(small, {1}));
         // In the 2-bit data codes, 'a' is the value 0 and 257 (length 3) is the value 3. The
         // single bit 1 then follows as the distance code.
         w.Bits(0, 2).Bits(3, 2).Bits(1, 1);  // 'a', length 3, distance bits "1": unreached
       },
       0x0F | OptionDeflate64,
       "decoded an invalid distance symbol: the bits match no distance code [DecodeData]"},
      {"data ends inside a block",
       // 3 + 20 * 8 bits cut to 20 bytes, a whole number of words: no zero padding follows, and
       // the last literal lacks 3 of its bits.
       [](BitWriter& w) {
         // The fixed codes for 'a' to 't' are 8 bits each, so the 20 literals plus the 3 header
         // bits make 163 bits, which keep 20 trims to 160.
         w.Header(true, 1);
         for (int i = 0; i < 20; ++i) w.Code(Lit('a' + i % 26));
       },
       0x0F, "no more compressed data in stream [TAbDfInBitStream.DiscardBits]", 20, true},
      {"no data at all", [](BitWriter&) {}, 0x0F,
       "no more compressed data in stream [TAbDfInBitStream.ReadBit]", 0, true},
      {"distance one byte too far after many literals",
       [](BitWriter& w) {
         w.Header(true, 1);
         for (int i = 0; i < 40; ++i) w.Code(Lit('a' + i % 26));
         // Distance code 10 has base 33 and 4 extra bits. With extra 8 that makes 41, one more
         // than the 40 literals written.
         w.Code(Lit(257)).Code(Dist(10)).Bits(8, 4);  // distance 33 + 8 = 41
       },
       0x0F, "decoded a distance of 41, but only 40 bytes have been produced [DecodeData]"},
  };
  for (const Case& c : cases) {
    // Short data goes through the careful decoder only; with bytes after the fault the fast
    // loop meets it first.
    for (const bool trailing_bytes : {false, true}) {
      // Skips the trailing-bytes run for faults that depend on the data ending where it does.
      if (trailing_bytes && c.at_end) continue;
      BitWriter w;
      c.write(w);
      Bytes data = w.Data();
      // keep shortens the data to that many bytes.
      if (c.keep != 0) data.resize(c.keep);
      // 64 filler bytes after the fault leave enough input for the fast loop to take the stream
      // rather than the careful decoder.
      if (trailing_bytes) data.resize(data.size() + 64, 0x5A);
      EXPECT_EQ(Cause(data, c.options), c.cause) << c.name;
      EXPECT_EQ(Decode(data, {.options = c.options}),
                Decode(data, {.options = c.options}, reference::ReferenceInflate))
          << c.name;
    }
  }
}

TEST(InflateTest, Deflate64AcceptsThirtyTwoDistanceCodes) {
  // HDIST 32 is an error in deflate and fine in Deflate64.
  const std::vector<int> small = SmallLiteralLengths();
  // Thirty-two 5-bit codes fill the 5-bit space exactly, and 32 codes put 31 in HDIST.
  std::vector<int> distances(32, 5);
  BitWriter w;
  DynamicHeader(w, true, small, distances, Plainly(small, distances));
  // Codes a 00, b 01, end of block 10, 257 11; sent first bit first, so 10 is the value 1.
  w.Bits(0, 2).Bits(1, 2);  // 'a', end of block
  // Without OptionDeflate64 the count alone is rejected, before any data is decoded.
  EXPECT_EQ(Cause(w.Data()),
            "count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]");
  EXPECT_EQ(AsText(Decode(w.Data(), {.options = 0x0F | OptionDeflate64}).output), "a");
}

TEST(InflateTest, OverSubscribedCodesDecodeAsTheFlatTableSays) {
  // Five 2-bit literal/length codes: the fifth wraps onto the first's pattern and wins it.
  std::vector<int> lengths = SmallLiteralLengths();
  lengths['c'] = 2;  // 'a' 00, 'b' 01, 'c' 10, 256 11, 257 100 -> wraps to 00
  BitWriter w;
  DynamicHeader(w, true, lengths, {1}, Plainly(lengths, {1}));
  // Codes (reversed): 00 is now 257 (length 3 from distance 1 back), so start with 'b' (10).
  w.Bits(2, 2).Bits(0, 2).Bits(0, 1).Bits(1, 2).Bits(3, 2);  // b, 257+dist0, c, end
  const Outcome outcome = Decode(w.Data());
  EXPECT_EQ(outcome.error, "");
  // 'b' plus three copies at distance 1 makes "bbbb", then 'c'.
  EXPECT_EQ(AsText(outcome.output), "bbbbc");
  EXPECT_EQ(outcome, Decode(w.Data(), {}, reference::ReferenceInflate));
}

TEST(InflateTest, PartialInflateStopsAtTheSymbolThatCrossesTheLimit) {
  const Bytes original = TextLike(200000, 2);
  // Level 6 gives dynamic blocks with long matches, so the limit can fall in the middle of a copy.
  const Bytes data = ZlibDeflateRaw(original, 6);
  for (std::int64_t partial : {1, 512, 4096, 65536, 100000}) {
    const Outcome outcome = Decode(data, {.partial = partial});
    EXPECT_EQ(outcome.error, "");
    // A decode stopped at the limit returns a checksum of 0, not the CRC of what it wrote.
    EXPECT_EQ(outcome.checksum, 0u);
    EXPECT_GE(outcome.output.size(), static_cast<std::size_t>(partial));
    // The whole symbol that crosses the limit is written. Output can therefore pass partial, but
    // by less than one longest match: with partial 512, the size is 512 to 512 + kMaxMatchLength -
    // 1.
    EXPECT_LT(outcome.output.size(), static_cast<std::size_t>(partial) + kMaxMatchLength);
    EXPECT_TRUE(std::equal(outcome.output.begin(), outcome.output.end(), original.begin()));
    EXPECT_EQ(outcome.uncompressed, static_cast<std::int64_t>(outcome.output.size()));
    EXPECT_EQ(outcome, Decode(data, {.partial = partial}, reference::ReferenceInflate)) << partial;
  }
}

TEST(InflateTest, PartialInflateOfStoredBlocksStopsAtTheLimit) {
  // Data that does not compress is stored, block after block: the stop must hold there too
  // (a 64 KiB look at a large stored stream once decoded all of it into memory).
  const Bytes original = TextLike(300000, 4);
  // Level 0 makes zlib write stored blocks only.
  const Bytes data = ZlibDeflateRaw(original, 0);
  for (std::int64_t partial : {1, 16384, 65536, 100000}) {
    const Outcome outcome = Decode(data, {.partial = partial});
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.checksum, 0u);
    // Unlike the compressed case, the stop here is exact: each stored block is cut off at partial
    // bytes.
    ASSERT_EQ(outcome.output.size(), static_cast<std::size_t>(partial));
    EXPECT_TRUE(std::equal(outcome.output.begin(), outcome.output.end(), original.begin()));
  }
}

TEST(InflateTest, TestOnlyWritesNothingAndCountsTheBytes) {
  const Bytes original = TextLike(100000, 3);
  const Bytes data = ZlibDeflateRaw(original, 9);
  // OptionTestOnly decodes the whole stream, writes nothing to the destination, and still counts
  // bytes and computes the CRC.
  const Outcome outcome = Decode(data, {.options = 0x0F | OptionTestOnly});
  EXPECT_EQ(outcome.error, "");
  EXPECT_TRUE(outcome.output.empty());
  EXPECT_EQ(outcome.uncompressed, 100000);
  EXPECT_EQ(outcome.checksum, ZlibCrc(original));
  EXPECT_EQ(outcome.compressed, static_cast<std::int64_t>(data.size()));
}

TEST(InflateTest, ReportsProgressAndStopsQuietlyWhenTheHandlerAborts) {
  const Bytes original = TextLike(600000, 4);
  const Bytes data = ZlibDeflateRaw(original, 1);
  // Makes sure the compressed data is over 3 × 16384 bytes, so several progress reports are
  // expected.
  ASSERT_GT(data.size(), 3 * 16384u);
  const Outcome outcome = Decode(data, {.progress = true});
  EXPECT_EQ(outcome.output, original);
  ASSERT_GE(outcome.progress.size(), data.size() / 16384);
  // The first report is the rounded percent of compressed data read after 16384 bytes. For a size
  // of 100000: (1638400 + 50000) / 100000 = 16.
  EXPECT_EQ(outcome.progress.front(),
            static_cast<int>((16384 * 100 + data.size() / 2) / data.size()));
  EXPECT_EQ(outcome.progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
  EXPECT_EQ(outcome, Decode(data, {.progress = true}, reference::ReferenceInflate));

  // The handler throws on its second report. Decoding then ends without an error and with a
  // checksum of 0, leaving a proper prefix of the original.
  const Outcome aborted = Decode(data, {.progress = true, .abort_at_report = 2});
  EXPECT_EQ(aborted.error, "");
  EXPECT_EQ(aborted.checksum, 0u);
  EXPECT_EQ(aborted.progress.size(), 2u);
  EXPECT_FALSE(aborted.output.empty());
  EXPECT_LT(aborted.output.size(), original.size());
  EXPECT_TRUE(std::equal(aborted.output.begin(), aborted.output.end(), original.begin()));
  EXPECT_EQ(aborted,
            Decode(data, {.progress = true, .abort_at_report = 2}, reference::ReferenceInflate));
}

TEST(InflateTest, LeavesTheSourceAfterTheStreamForTrailingRecords) {
  const Bytes original = TextLike(70000, 5);
  for (int level : {1, 6, 9}) {
    Bytes data = ZlibDeflateRaw(original, level);
    const std::size_t stream_size = data.size();
    const std::string trailer = "TRAILER";
    data.insert(data.end(), trailer.begin(), trailer.end());
    MemoryStream source(data);
    // Decoding starts from position 0, so the position afterwards equals the number of stream
    // bytes used.
    source.SetPosition(0);
    MemoryStream destination;
    TAbDeflateHelper helper;
    // Default helper options here return the CRC-32 of the output.
    EXPECT_EQ(Inflate(&source, &destination, &helper), ZlibCrc(original));
    // The source must be left exactly at the end of the deflate stream, so the trailer can be read
    // next from the same stream.
    EXPECT_EQ(source.Position(), static_cast<std::int64_t>(stream_size));
    EXPECT_EQ(helper.CompressedBytes(), static_cast<std::int64_t>(stream_size));
    EXPECT_EQ(helper.UncompressedBytes(), 70000);
    char rest[7];
    source.ReadBuffer(rest, 7);
    EXPECT_EQ(std::string(rest, 7), trailer);
  }
}

TEST(InflateTest, ReadsSourcesThatGiveFewBytesPerRead) {
  const Bytes original = TextLike(50000, 6);
  const Bytes data = ZlibDeflateRaw(original, 6);
  // Odd and tiny read sizes put field boundaries at every possible spot relative to a read.
  for (std::int64_t chunk : {1, 3, 5, 4097}) {
    const Outcome outcome = Decode(data, {.chunk = chunk});
    EXPECT_EQ(outcome.error, "") << chunk;
    EXPECT_EQ(outcome.output, original) << chunk;
    EXPECT_EQ(outcome.source_position, static_cast<std::int64_t>(data.size())) << chunk;
  }
}

TEST(InflateTest, WritesTheLogLines) {
  test::TempDir folder;
  // The log path lies inside a temporary folder owned by this test.
  const std::string log = folder / "inflate.log";
  TAbDeflateHelper helper;
  helper.SetLogFileName(log);
  MemoryStream good({0x03, 0x00});
  MemoryStream destination;
  Inflate(&good, &destination, &helper);
  // Lines end in CRLF.
  EXPECT_EQ(test::ReadFile(log),
            "INFLATING STREAM...\r\nNeed to recompile the app with UseLogging turned on\r\n");

  // 0x07 is BFINAL 1 with BTYPE 3, an invalid block type.
  MemoryStream bad({0x07});
  EXPECT_THROW(Inflate(&bad, &destination, &helper), EAbInflateError);
  // After the second call, the log holds one copy of the first two lines plus the exception line,
  // so each Inflate call starts the log anew.
  EXPECT_EQ(test::ReadFile(log),
            "INFLATING STREAM...\r\nNeed to recompile the app with UseLogging turned on\r\n"
            "Internal exception raised: starting new block, but invalid block type [Inflate]\r\n");
}

TEST(InflateTest, NullStreamsFailThePrecondition) {
  MemoryStream stream;
  // Returns the message of an AssertionFailure, or an empty string if the action raises none.
  auto message = [](const std::function<void()>& action) -> std::string {
    try {
      action();
    } catch (const AssertionFailure& failure) {
      return failure.Message();
    }
    return "";
  };
  // The source is checked for null before the destination, and a null helper does not stop the
  // check.
  EXPECT_EQ(message([&] { Inflate(nullptr, &stream, nullptr); }),
            "Deflate: aSource stream cannot be nil");
  EXPECT_EQ(message([&] { Inflate(&stream, nullptr, nullptr); }),
            "Deflate: aDest stream cannot be nil");
}

TEST(InflateTest, DestinationWriteFailurePassesThrough) {
  class FullDisk : public MemoryStream {
   public:
    // Reports that nothing was written, for every write.
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
  };
  const Bytes data = ZlibDeflateRaw(TextLike(100000, 7), 6);
  MemoryStream source(data);
  FullDisk destination;
  // The stream's error reaches the caller as StreamError, not wrapped in an inflate error. A null
  // helper is accepted for decoding.
  EXPECT_THROW(Inflate(&source, &destination, nullptr), StreamError);
}

// Random code lengths: a complete code made by splitting leaves of a binary tree, then maybe
// one code dropped (incomplete) or one added (over-subscribed), on random symbols.
std::vector<int> RandomLengths(std::mt19937& random, int symbols, int codes, int kind) {
  // Two 1-bit leaves form a complete code. Splitting a leaf of length L into two of length L + 1
  // keeps it complete.
  std::vector<int> leaves = {1, 1};
  while (static_cast<int>(leaves.size()) < codes) {
    const std::size_t pick = random() % leaves.size();
    // A leaf already at kMaxCodeLength cannot be split, so the loop draws again.
    if (leaves[pick] == kMaxCodeLength) continue;
    ++leaves[pick];
    leaves.push_back(leaves[pick]);
  }
  // Kind 1 drops one leaf, leaving the code incomplete. Kind 2 adds a leaf of random length from 1
  // to kMaxCodeLength, making it over-subscribed. Kind 0 stays complete.
  if (kind == 1 && leaves.size() > 1) leaves.pop_back();
  if (kind == 2) leaves.push_back(1 + static_cast<int>(random() % kMaxCodeLength));
  std::vector<int> lengths(static_cast<std::size_t>(symbols), 0);
  std::vector<int> order(static_cast<std::size_t>(symbols));
  for (int i = 0; i < symbols; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), random);
  // When there are more leaves than symbols, the extras are dropped. This can happen only when
  // kind 2 adds one to a code of every symbol.
  for (std::size_t i = 0; i < leaves.size() && i < order.size(); ++i) {
    lengths[static_cast<std::size_t>(order[i])] = leaves[i];
  }
  return lengths;
}

TEST(InflateTest, DecoderTablesDecodeEveryBitPatternAsTheFlatTreeDoes) {
  using namespace inflate_entry;
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    // Rounds alternate between literal/length and distance alphabets. Rounds 2 and 3 of every 4
    // use Deflate64, and round % 3 picks the kind of code.
    const bool distance = round % 2 == 1;
    const bool deflate64 = round % 4 >= 2;
    const int symbols = distance ? (deflate64 ? 32 : 30) : 286;
    // From 2 up to symbols codes.
    const int codes = 2 + static_cast<int>(random() % static_cast<unsigned>(symbols - 1));
    const std::vector<int> lengths = RandomLengths(random, symbols, codes, round % 3);

    // The flat tree in decode mode is the model. Every entry of the table must agree with it.
    TAbDfDecodeHuffmanTree tree(symbols, kMaxCodeLength, tuDecode);
    if (distance) {
      tree.Build(lengths, 0, symbols, kDistanceExtraBits, 0);
    } else {
      tree.Build(lengths, 0, symbols, kLengthExtraBits, 257);
    }
    InflateDecodeTable table;
    table.Build(lengths,
                distance ? (deflate64 ? InflateAlphabet::kDistance64 : InflateAlphabet::kDistance)
                         : (deflate64 ? InflateAlphabet::kLiteralLength64
                                      : InflateAlphabet::kLiteralLength));
    // Both must index by the same number of bits, or the per-pattern loop below would compare
    // different codes.
    ASSERT_EQ(table.LookupBitLength(), tree.LookupBitLength());
    SCOPED_TRACE(testing::Message() << "round " << round);
    // Tries every bit pattern of the lookup width, so each entry in the table is checked.
    for (std::uint32_t bits = 0; bits < (1u << tree.LookupBitLength()); ++bits) {
      const std::uint32_t flat = tree.Decode(bits);
      const std::uint32_t ours = table.Lookup(bits);
      const std::uint32_t symbol = HuffmanEntrySymbol(flat);
      // A pattern no code reaches must be marked invalid in the table.
      if (flat == kUnusedHuffmanEntry) {
        ASSERT_TRUE(ours & kInvalid) << bits;
        continue;
      }
      ASSERT_EQ(CodeLength(ours), HuffmanEntryCodeLength(flat)) << bits;
      if (distance) {
        // Only plain deflate marks distance symbols 30 and 31 invalid; Deflate64 gives them a base
        // and extra bits.
        ASSERT_EQ((ours & kInvalid) != 0, !deflate64 && symbol > 29) << bits;
        if (!(ours & kInvalid)) {
          ASSERT_EQ(Value(ours), kDistanceBase[symbol]) << bits;
          ASSERT_EQ(ExtraBits(ours), HuffmanEntryExtraBits(flat)) << bits;
        }
      } else if (symbol < 256) {
        ASSERT_EQ(ours & kFlags, kLiteral) << bits;
        ASSERT_EQ(Value(ours), symbol) << bits;
      } else if (symbol == 256) {
        ASSERT_EQ(ours & kFlags, kEndOfBlock) << bits;
      } else if (symbol == 285 && !deflate64) {
        ASSERT_EQ(ours & kFlags, 0u) << bits;
        ASSERT_EQ(Value(ours), 258u) << bits;
        ASSERT_EQ(ExtraBits(ours), 0) << bits;
      } else {
        ASSERT_EQ(ours & kFlags, 0u) << bits;
        // Deflate64's 285 has base 3, with its 16 extra bits taken from the tree. Symbols 257 to
        // 284 use kLengthBase in both forms.
        ASSERT_EQ(Value(ours), symbol == 285 ? 3u : kLengthBase[symbol - 257]) << bits;
        ASSERT_EQ(ExtraBits(ours), HuffmanEntryExtraBits(flat)) << bits;
      }
    }
  }
}

// Damaged streams: whatever the fast loop does must match the field-by-field decoder exactly,
// error texts and source position included.
TEST(InflateTest, DamagedStreamsFailExactlyAsFieldByFieldDecoding) {
  // A fixed seed makes every round repeat exactly from run to run.
  std::mt19937 random(20240601);
  // One sample is text; the other is already compressed data, which compresses poorly.
  const Bytes samples[] = {TextLike(30000, 8), ZlibDeflateRaw(TextLike(20000, 9), 1)};
  int failures = 0;
  for (int round = 0; round < 600; ++round) {
    const Bytes& original = samples[round % 2];
    Bytes data = ZlibDeflateRaw(original, round % 3 == 0 ? 1 : 9);
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // Flips 1 to 4 random bits anywhere in the compressed stream.
      const std::size_t bit = random() % (data.size() * 8);
      data[bit / 8] = static_cast<std::uint8_t>(data[bit / 8] ^ (1u << (bit % 8)));
    }
    // Every fifth round also cuts the data to a random length shorter than before, possibly to
    // nothing.
    if (round % 5 == 0) data.resize(random() % data.size());
    Settings settings;
    settings.options = round % 4 == 1 ? 0x0F | OptionDeflate64 : 0x0F;
    // A few rounds read 7 bytes at a time, so a fault can fall at a read boundary.
    if (round % 7 == 3) settings.chunk = 7;
    const Outcome ours = Decode(data, settings);
    const Outcome reference = Decode(data, settings, reference::ReferenceInflate);
    // Errors are compared first, so a mismatch shows the two texts before the whole-Outcome check.
    ASSERT_EQ(ours.error, reference.error) << "round " << round;
    ASSERT_EQ(ours, reference) << "round " << round;
    if (!ours.error.empty()) ++failures;
  }
  // Over 100 of the 600 rounds must fail, so the damage really reaches the error paths.
  EXPECT_GT(failures, 100);
}

// Every fast-loop kernel this processor can run (the portable one everywhere, BMI2 where there is
// one) decodes like the field-by-field reference: whole streams of every kind and level, with the
// loop stopped by partial sizes, few-byte reads, test-only mode, Deflate64's long copies and far
// distances, and damaged data.
class InflateKernelTest : public testing::TestWithParam<InflateFastImplementation> {};

TEST_P(InflateKernelTest, DecodesAsTheReferenceDoes) {
  // Forces the parameter's kernel for this scope. The assertion confirms the choice took effect
  // before anything is decoded.
  const ScopedInflateFastKernel kernel(GetParam().kernel);
  ASSERT_EQ(SelectedInflateFastKernel(), GetParam().kernel);
  struct Case {
    const char* name;
    Bytes data;
    Settings settings;
  };
  std::vector<Case> cases;
  // The full-volume setting uses larger inputs.
  const std::size_t size = test::kFullVolume ? 300000 : 70000;
  for (const DataKind kind :
       {DataKind::kRandom, DataKind::kText, DataKind::kBinary, DataKind::kLongRuns}) {
    const Bytes original = MakeData(kind, size, 11);
    for (const int level : {1, 6, 9}) {
      const Bytes compressed = ZlibDeflateRaw(original, level);
      cases.push_back({"whole", compressed, {}});
      // 100003 is not a multiple of any read or buffer size used here, so the stop falls
      // mid-buffer.
      cases.push_back({"partial", compressed, {.partial = 100003}});
      cases.push_back({"partial at once", compressed, {.partial = 1}});
      cases.push_back({"few bytes per read", compressed, {.chunk = 13}});
      cases.push_back(
          {"test-only, Adler-32", compressed, {.options = 0x0F | OptionTestOnly | OptionAdler32}});
    }
    // Our own Deflate64: matches up to 65538 bytes long and 65536 back.
    TAbDeflateHelper helper = test::PresetHelper('x');
    // A history size of 65536 lets the encoder use Deflate64 distances.
    helper.SetOptions(helper.Options() | OptionDeflate64);
    helper.SetHistorySize(65536);
    // Appends the first half of the original again, so matches reach far back and run long.
    Bytes repeated = original;
    repeated.insert(repeated.end(), original.begin(),
                    original.begin() + static_cast<std::ptrdiff_t>(original.size() / 2));
    const Bytes wide = test::DeflateBytes(repeated, &helper).compressed;
    cases.push_back({"Deflate64", wide, {.options = 0x0F | OptionDeflate64}});
    cases.push_back(
        {"Deflate64 partial", wide, {.options = 0x0F | OptionDeflate64, .partial = 7777}});
  }
  std::mt19937 random(99);
  const Bytes text = ZlibDeflateRaw(MakeData(DataKind::kText, 50000, 3), 6);
  for (int round = 0; round < 40; ++round) {
    Bytes damaged = text;
    const std::size_t bit = random() % (damaged.size() * 8);
    // One flipped bit per round; the damaged copies alternate between uncapped and 29-byte reads.
    damaged[bit / 8] = static_cast<std::uint8_t>(damaged[bit / 8] ^ (1u << (bit % 8)));
    cases.push_back({"damaged", damaged, {.chunk = round % 2 == 0 ? (1 << 30) : 29}});
  }

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Outcome ours = Decode(c.data, c.settings);
    const Outcome reference = Decode(c.data, c.settings, reference::ReferenceInflate);
    ASSERT_EQ(ours.error, reference.error) << c.name << " #" << i;
    ASSERT_EQ(ours, reference) << c.name << " #" << i;
  }
}

// One instance per available implementation, each named by its name field.
INSTANTIATE_TEST_SUITE_P(EveryKernel, InflateKernelTest,
                         testing::ValuesIn(AvailableInflateFastImplementations()),
                         [](const testing::TestParamInfo<InflateFastImplementation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kovlin
