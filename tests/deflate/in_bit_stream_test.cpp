/*
 * Tests TAbDfInBitStream, the bit reader over a source stream. Fields come out least significant
 * bit first, the source is refilled 16384 bytes at a time, and destroying the reader leaves the
 * source just after the last byte whose bits were used. Peeks past the data see zeros, while reads
 * and discards there raise EAbInternalInflateError. A byte-aligned ReadBuffer hands over the bits
 * the reader already holds before reading the source directly. SkipFromCursor must reach exactly
 * the same state as discarding field by field.
 */
#include "deflate/in_bit_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "deflate/deflate_exceptions.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

std::string AssertionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const AssertionFailure& failure) {
    return failure.Message();
  }
  return "(no assertion failure)";
}

// Same shape as AssertionText, but for the error raised by reading past the data; its message
// names the method in brackets.
std::string InternalErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAbInternalInflateError& error) {
    return error.Message();
  }
  return "(no internal inflate error)";
}

// A source that hands over at most chunk bytes per read.
class ChunkedStream : public MemoryStream {
 public:
  // Caps each read at chunk bytes and counts the calls, so a test can show the reader keeps
  // reading until it has what it needs instead of relying on one read to fill its buffer.
  ChunkedStream(std::vector<std::uint8_t> data, std::int64_t chunk)
      : MemoryStream(std::move(data)), chunk_(chunk) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    ++reads_;
    return MemoryStream::Read(buffer, std::min(count, chunk_));
  }
  int Reads() const { return reads_; }

 private:
  std::int64_t chunk_;
  int reads_ = 0;
};

TEST(InBitStreamTest, ReadsFieldsLeastSignificantBitFirst) {
  MemoryStream source({0xA5, 0x5A, 0xFF, 0x00});
  TAbDfInBitStream reader(&source, 0, nullptr);
  // The first 32-bit word, 0x00FF5AA5, is consumed from the low end. Three bits give 5, the next
  // 16 give (word >> 3) & 0xFFFF = 0xEB54, and the last 13 give word >> 19 = 0x1F.
  EXPECT_EQ(reader.ReadBits(3), 5u);
  EXPECT_EQ(reader.ReadBits(16), 0xEB54u);
  EXPECT_EQ(reader.ReadBits(13), 0x1Fu);
}

TEST(InBitStreamTest, FieldsCrossWordsAndSingleBitsFollowTheData) {
  std::vector<std::uint8_t> data(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  // Read the same bits through every field width and compare with a bit-by-bit reading.
  for (int width = 1; width <= 16; ++width) {
    MemoryStream source(data);
    TAbDfInBitStream reader(&source, 0, nullptr);
    std::size_t bit = 0;
    // Stops before a field would run past the data. The expected value assembles the same bits one
    // at a time from the byte array.
    while (bit + static_cast<std::size_t>(width) <= data.size() * 8) {
      std::uint32_t expected = 0;
      for (int i = 0; i < width; ++i, ++bit) {
        expected |= static_cast<std::uint32_t>((data[bit / 8] >> (bit % 8)) & 1) << i;
      }
      ASSERT_EQ(reader.ReadBits(width), expected) << "width " << width << " bit " << bit;
    }
  }
  MemoryStream source(data);
  TAbDfInBitStream reader(&source, 0, nullptr);
  // The 80 single bits cross the first two 32-bit words and reach into the third.
  for (std::size_t bit = 0; bit < 80; ++bit) {
    ASSERT_EQ(reader.ReadBit(), ((data[bit / 8] >> (bit % 8)) & 1) != 0) << bit;
  }
}

TEST(InBitStreamTest, PeekFillsWithZerosPastTheDataAndDestroyRepositions) {
  MemoryStream source({0x34, 0x12});
  {
    TAbDfInBitStream reader(&source, 0, nullptr);
    // Peeking 20 bits of a two-byte source returns those bytes with zeros above them, so the low
    // 16 bits are 0x1234.
    EXPECT_EQ(reader.PeekBits(20), 0x1234u);
    reader.DiscardBits(10);
  }
  // Ten bits reach into byte 1, so the destructor leaves the source at 2, just after the last byte
  // whose bits were used.
  EXPECT_EQ(source.Position(), 2);

  source.SetPosition(0);
  {
    TAbDfInBitStream reader(&source, 0, nullptr);
    EXPECT_EQ(reader.ReadBits(3), 4u);
  }
  // Three bits use only byte 0, so the position is 1 even though the reader had taken both bytes
  // from the source.
  EXPECT_EQ(source.Position(), 1);

  // The two bytes and their two bytes of zero padding are data; after them nothing is left.
  source.SetPosition(0);
  TAbDfInBitStream reader(&source, 0, nullptr);
  EXPECT_EQ(reader.ReadBits(16), 0x1234u);
  // These 16 bits are the zero padding after the data.
  EXPECT_EQ(reader.ReadBits(16), 0u);
  EXPECT_EQ(InternalErrorText([&] { reader.ReadBits(16); }),
            "no more compressed data in stream [TAbDfInBitStream.ReadBits]");
  EXPECT_EQ(InternalErrorText([&] { reader.ReadBit(); }),
            "no more compressed data in stream [TAbDfInBitStream.ReadBit]");
  // Peeking past the end still succeeds with zeros; only consuming those bits raises.
  EXPECT_EQ(reader.PeekBits(8), 0u);
  EXPECT_EQ(InternalErrorText([&] { reader.DiscardBits(8); }),
            "no more compressed data in stream [TAbDfInBitStream.DiscardBits]");
  std::uint8_t byte;
  EXPECT_EQ(InternalErrorText([&] { reader.ReadBuffer(&byte, 1); }),
            "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]");
}

TEST(InBitStreamTest, RepositionsRightAfterARefillWhoseBitsCameBeforeIt) {
  // The last word of the first buffer is taken and 20 of its bits are still unread when a peek
  // refills the buffer: those bits lie before the new buffer's first byte.
  std::vector<std::uint8_t> data(16384 + 100, 0x77);
  MemoryStream source(data);
  {
    TAbDfInBitStream reader(&source, 0, nullptr);
    // 8190 reads of 16 bits consume exactly 16380 bytes, leaving the buffer's last 4 bytes as one
    // untouched word.
    for (int i = 0; i < 16384 / 2 - 2; ++i) reader.ReadBits(16);
    reader.ReadBits(12);  // takes the last word: 20 bits left
    reader.PeekBits(32);  // refills
  }
  // The 12 bits taken from the word at 16380 end inside byte 16381, so the source is left at
  // 16382. That position lies 2 bytes before the refilled buffer's start at 16384.
  EXPECT_EQ(source.Position(), 16384 - 2);
}

TEST(InBitStreamTest, ReadsASourceThatGivesOneByteAtATime) {
  std::vector<std::uint8_t> data(40000);
  // XOR with i >> 9 stops the pattern from repeating every 256 bytes, so a misplaced chunk would
  // show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
  ChunkedStream source(data, 1);
  TAbDfInBitStream reader(&source, 0, nullptr);
  for (std::size_t i = 0; i < data.size(); i += 2) {
    // Each 16-bit field is two consecutive bytes, little-endian.
    ASSERT_EQ(reader.ReadBits(16), data[i] | data[i + 1] << 8u) << i;
  }
  // At one byte per read, 40000 bytes take at least 40000 reads, which shows the reader kept
  // calling the source until every byte arrived.
  EXPECT_GE(source.Reads(), 40000);
}

TEST(InBitStreamTest, ReadBufferTakesTheAccumulatorsBytesFirst) {
  MemoryStream source({0x01, 0xAB, 0xCD, 0xEF, 0x11, 0x22, 0x33});
  TAbDfInBitStream reader(&source, 0, nullptr);
  EXPECT_EQ(reader.ReadBits(3), 1u);  // takes a whole word: 29 bits remain
  reader.AlignToByte();               // 24 bits: AB CD EF
  std::uint8_t bytes[5] = {};
  // The three held bytes AB CD EF come first, then 11 22 are read from the source, and 0x33 is
  // left for ReadBits.
  reader.ReadBuffer(bytes, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 5),
            (std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF, 0x11, 0x22}));
  EXPECT_EQ(reader.ReadBits(8), 0x33u);
}

TEST(InBitStreamTest, ReadBufferAfterSixteenBitsLeftReturnsThemFirst) {
  MemoryStream source({0xFF, 0x0F, 0x34, 0x12, 0x56, 0x78});
  TAbDfInBitStream reader(&source, 0, nullptr);
  EXPECT_EQ(reader.ReadBits(12), 0xFFFu);  // 20 bits left
  reader.AlignToByte();                    // 16 bits left: 34 12
  std::uint8_t bytes[4] = {};
  // With exactly 16 bits held, both of those bytes are returned before 56 78 are read from the
  // source.
  reader.ReadBuffer(bytes, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
            (std::vector<std::uint8_t>{0x34, 0x12, 0x56, 0x78}));
}

TEST(InBitStreamTest, ReadBufferSpansRefillsAndLeavesTheSourceAfterIt) {
  std::vector<std::uint8_t> data(50000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  MemoryStream source(data);
  {
    TAbDfInBitStream reader(&source, 0, nullptr);
    EXPECT_EQ(reader.ReadBits(8), data[0]);
    reader.AlignToByte();
    std::vector<std::uint8_t> bytes(40000);
    // 40000 bytes span more than two 16384-byte refills after the first byte taken by ReadBits.
    reader.ReadBuffer(bytes.data(), 40000);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data.begin() + 1));
  }
  // The source is left at 1 + 40000, right after the last byte handed out, not at the end of the
  // last refill.
  EXPECT_EQ(source.Position(), 40001);
}

TEST(InBitStreamTest, ReportsProgressAfterEveryRefill) {
  std::vector<std::uint8_t> data(40000, 0x5A);
  MemoryStream source(data);
  std::vector<int> reports;
  TAbDfInBitStream reader(&source, 40000, [&](int percent) { reports.push_back(percent); });
  std::vector<std::uint8_t> bytes(40000);
  // Each report is the bytes read so far as a percentage of the size, rounded: 16384 * 100 / 40000
  // = 40.96 gives 41, and 81.92 gives 82.
  reader.ReadBuffer(bytes.data(), 40000);
  // 16384, 32768, 40000 of 40000 bytes.
  EXPECT_EQ(reports, (std::vector<int>{41, 82, 100}));

  // Without a size there are no reports.
  MemoryStream again(data);
  reports.clear();
  // A size of 0 turns reporting off even when a callback is given.
  TAbDfInBitStream quiet(&again, 0, [&](int percent) { reports.push_back(percent); });
  quiet.ReadBits(8);
  EXPECT_TRUE(reports.empty());
}

TEST(InBitStreamTest, MisuseFailsItsPreconditionOrRaises) {
  // A null source fails in the constructor.
  EXPECT_EQ(AssertionText([] { TAbDfInBitStream reader(nullptr, 0, nullptr); }),
            "TAbDfInBitStream.Create: Cannot create a bit stream wrapping a nil stream");
  MemoryStream source(std::vector<std::uint8_t>(8, 0xFF));
  TAbDfInBitStream reader(&source, 0, nullptr);
  // PeekBits accepts 1 to 32 bits, so both 0 and 33 fail its assertion.
  EXPECT_EQ(AssertionText([&] { reader.PeekBits(0); }),
            "TAbDfInBitStream.PeekBits: count of bits must be between 1 and 32 inclusive");
  EXPECT_EQ(AssertionText([&] { reader.PeekBits(33); }),
            "TAbDfInBitStream.PeekBits: count of bits must be between 1 and 32 inclusive");
  // ReadBits takes at most 16 bits, and a count outside 1 to 16 raises the internal inflate error
  // rather than an assertion; DiscardBits does the same for 33.
  EXPECT_EQ(InternalErrorText([&] { reader.ReadBits(17); }),
            "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  EXPECT_EQ(InternalErrorText([&] { reader.ReadBits(0); }),
            "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  EXPECT_EQ(InternalErrorText([&] { reader.DiscardBits(33); }),
            "count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardBits]");
  reader.PeekBits(4);
  // After a 4-bit peek, discarding 5 bits goes past what was peeked.
  EXPECT_EQ(AssertionText([&] { reader.DiscardBits(5); }),
            "TAbDfInBitStream.DiscardBits: discarding more bits than peeked");
  reader.ReadBits(3);
  std::uint8_t byte;
  // After 3 bits have been read the stream is off a byte boundary, so ReadBuffer refuses.
  EXPECT_EQ(AssertionText([&] { reader.ReadBuffer(&byte, 1); }),
            "TAbDfInBitStream.ReadBuffer. cannot read a buffer unless the stream is byte-aligned");
}

TEST(InBitStreamTest, SkippingFromACursorMatchesDiscardingFieldByField) {
  std::vector<std::uint8_t> data(200);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 91 + 7);
  // lead moves the starting bit offset from 0 to 39, so every skip is tried from many alignments
  // within a word and into the next.
  for (int lead = 0; lead < 40; ++lead) {
    // The skips sit on either side of multiples of 32 bits (31, 32, 33, 95, 96), and 500 crosses
    // many words.
    for (std::size_t skip : {0, 1, 7, 31, 32, 33, 64, 95, 96, 100, 500}) {
      // Two readers over the same data: one jumps with SkipFromCursor, the other peeks and
      // discards at most 13 bits at a time. Afterwards position, bits left and accumulator must
      // all match.
      MemoryStream a(data), b(data);
      TAbDfInBitStream fielded(&a, 0, nullptr), skipped(&b, 0, nullptr);
      fielded.PeekBits(1);  // fills the buffer
      skipped.PeekBits(1);
      for (int left = lead; left > 0; left -= 16) {
        fielded.ReadBits(std::min(left, 16));
        skipped.ReadBits(std::min(left, 16));
      }
      // The cursor is taken after the lead, so the skip counts from the current bit.
      const TAbDfInBitStream::Cursor cursor = skipped.GetCursor();
      skipped.SkipFromCursor(cursor, skip);
      for (std::size_t left = skip; left > 0;) {
        const int piece = static_cast<int>(std::min<std::size_t>(left, 13));
        fielded.PeekBits(piece);
        fielded.DiscardBits(piece);
        left -= static_cast<std::size_t>(piece);
      }
      const TAbDfInBitStream::Cursor x = fielded.GetCursor(), y = skipped.GetCursor();
      ASSERT_EQ(x.position, y.position) << lead << " " << skip;
      ASSERT_EQ(x.bits_left, y.bits_left) << lead << " " << skip;
      ASSERT_EQ(x.accumulator, y.accumulator) << lead << " " << skip;
    }
  }
}

}  // namespace
}  // namespace kovlin
