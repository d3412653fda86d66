/*
 * Tests a view over a range of a source stream that starts where the source stands at construction
 * and runs for a given length. Reads are held inside the range and seeks are clamped to it,
 * relative to its start. The source is moved only when a read needs it, and then by one relative
 * step. Writes raise. CountingStream tallies the reads and moving seeks the source receives, so a
 * test can show the view left it alone.
 */
#include "unzip/subset_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/errors.h"
#include "platform/stream.h"

namespace kovlin {
namespace {

// A memory stream that counts what is asked of it.
struct CountingStream : MemoryStream {
  using MemoryStream::MemoryStream;
  std::int64_t Read(void* buffer, std::int64_t count) override {
    ++reads;
    return MemoryStream::Read(buffer, count);
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    // A zero step from the current position only asks where the source is, so it does not count as
    // a move.
    if (!(offset == 0 && origin == soCurrent)) ++seeks;
    return MemoryStream::Seek(offset, origin);
  }
  int reads = 0;
  int seeks = 0;
};

std::vector<std::uint8_t> Digits() {
  const std::string text = "0123456789";
  return {text.begin(), text.end()};
}

std::string ReadString(Stream& stream, std::int64_t count) {
  std::string out(static_cast<std::size_t>(count), '\0');
  // Read may return fewer bytes than asked, so the string shrinks to what came back and the end of
  // the range shows as a short or empty string.
  out.resize(static_cast<std::size_t>(stream.Read(out.data(), count)));
  return out;
}

TEST(TAbUnzipSubsetStream, ReadsOnlyItsRangeAndLeavesTheSourceAfterIt) {
  MemoryStream source(Digits());
  source.SetPosition(3);
  TAbUnzipSubsetStream subset(source, 4);
  // The view covers source bytes 3 to 6, so a read of 3 gives "345", the next one only "6", and
  // the source ends at 3 + 4 = 7.
  EXPECT_EQ(ReadString(subset, 3), "345");
  EXPECT_EQ(ReadString(subset, 100), "6");
  EXPECT_EQ(ReadString(subset, 100), "");
  EXPECT_EQ(source.Position(), 7);
  EXPECT_EQ(subset.Size(), 4);
}

TEST(TAbUnzipSubsetStream, AnEmptyRangeNeverTouchesTheSource) {
  CountingStream source(Digits());
  source.SetPosition(5);
  TAbUnzipSubsetStream subset(source, 0);
  const int seeks_before = source.seeks;
  char byte;
  EXPECT_EQ(subset.Read(&byte, 1), 0);
  // A negative count also gives 0 without a read.
  EXPECT_EQ(subset.Read(&byte, -1), 0);
  EXPECT_EQ(source.reads, 0);
  EXPECT_EQ(source.seeks, seeks_before);
}

TEST(TAbUnzipSubsetStream, ARangeLongerThanTheSourceReturnsWhatTheSourceHas) {
  MemoryStream source(Digits());
  source.SetPosition(8);
  TAbUnzipSubsetStream subset(source, 100);
  // Position counts the bytes actually read, 2, not the 100 of the range.
  EXPECT_EQ(ReadString(subset, 50), "89");
  EXPECT_EQ(subset.Position(), 2);
}

TEST(TAbUnzipSubsetStream, SeeksAreClampedToTheRangeAndRelativeToItsStart) {
  struct Case {
    std::int64_t offset;
    SeekOrigin origin;
    std::int64_t expected;
  };
  // The view starts at source position 2 and is 5 long; each case starts from view position 1.
  const Case cases[] = {
      {3, soBeginning, 3},
      {-5, soBeginning, 0},
      {2, soCurrent, 3},
      {-9, soCurrent, 0},
      {-1, soEnd, 4},
      {10, soEnd, 5},
      {INT64_MAX, soEnd, 5},
      {INT64_MIN, soCurrent, 0},
      {3, static_cast<SeekOrigin>(7), 1},
  };
  for (const Case& c : cases) {
    MemoryStream source(Digits());
    source.SetPosition(2);
    TAbUnzipSubsetStream subset(source, 5);
    subset.Seek(1, soBeginning);
    EXPECT_EQ(subset.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
    // View position p is source byte 2 + p, so the digit is '2' + p; for example -1 from soEnd
    // lands at 4 and reads '6'. At 5 the range is spent and nothing is read.
    const std::string next = c.expected < 5 ? std::string(1, char('2' + c.expected)) : "";
    EXPECT_EQ(ReadString(subset, 1), next) << c.offset << " from " << c.origin;
  }
}

// Seeks (and so Size) only note the position: the source moves at the next read, by the
// distance from where the view left it, so a source that can only step relative to its
// position (a set of volumes) serves the view.
TEST(TAbUnzipSubsetStream, MovesTheSourceOnlyWhenAReadNeedsIt) {
  struct RelativeOnly : CountingStream {
    using CountingStream::CountingStream;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
      if (origin != soCurrent) throw EAbException("relative seeks only");
      return CountingStream::Seek(offset, origin);
    }
  };
  RelativeOnly source(Digits());
  // The base Seek places the source absolutely, past the override that throws and outside the
  // count.
  source.MemoryStream::Seek(2, soBeginning);
  TAbUnzipSubsetStream subset(source, 5);
  EXPECT_EQ(subset.Size(), 5);
  subset.Seek(0, soBeginning);
  subset.Seek(-9, soBeginning);
  subset.Seek(4, soBeginning);
  // The three seeks only note a position, and -9 is clamped to 0.
  EXPECT_EQ(source.seeks, 0);
  EXPECT_EQ(ReadString(subset, 10), "6");
  // The read at view position 4 moves the source from 2 to 6 in one relative step.
  EXPECT_EQ(source.seeks, 1);
  subset.Seek(1, soBeginning);
  EXPECT_EQ(ReadString(subset, 2), "34");
  EXPECT_EQ(ReadString(subset, 2), "56");
  // Only the jump back to view position 1 costs a seek; the second read follows on without one.
  EXPECT_EQ(source.seeks, 2);
}

TEST(TAbUnzipSubsetStream, RefusesToWrite) {
  MemoryStream source(Digits());
  TAbUnzipSubsetStream subset(source, 5);
  try {
    subset.Write("x", 1);
    FAIL() << "a write must raise";
  } catch (const EAbException& error) {
    EXPECT_STREQ(error.what(), "TAbUnzipSubsetStream.Write not supported");
    EXPECT_EQ(error.ErrorCode(), 0);
  }
  // The failed write leaves the source's bytes unchanged.
  EXPECT_EQ(source.Data(), Digits());
}

}  // namespace
}  // namespace kovlin
