/*
 * Tests TAbDfInputWindow, which reads a source stream into a buffer and searches its history for
 * the longest earlier copy of the bytes ahead. It also advances over consumed bytes, keeps a
 * CRC-32 or Adler-32 checksum and reports progress. Each test builds a window over a MemoryStream
 * with a history size, chain limit, Deflate64 flag, checksum choice and an optional progress
 * callback. It then drives the window with FindLongestMatch followed by AdvanceByOne or Advance,
 * and with TakeByte for the last bytes.
 */
#include "deflate/input_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "deflate/adler32.h"
#include "deflate/crc32.h"
#include "platform/exceptions.h"
#include "tests/support/bytes.h"

namespace kovlin {
namespace {

using test::Bytes;
using test::BytesOf;

// Passes only when call throws an AssertionFailure whose text is exactly message; a call that
// returns normally is recorded as a failure without aborting the test.
void ExpectPrecondition(const std::function<void()>& call, const char* message) {
  try {
    call();
    ADD_FAILURE() << "no failure: " << message;
  } catch (const AssertionFailure& failure) {
    EXPECT_STREQ(failure.what(), message);
  }
}

// Searches at each position up to (not including) count bytes on, inserting them all.
void Pass(TAbDfInputWindow& window, int count) {
  TAbDfMatch match;
  for (int i = 0; i < count; ++i) {
    // A good-enough length of 258 and no pending match give every search the full chain limit; the
    // result is ignored, since only the positions passed matter.
    window.FindLongestMatch(258, match, 0);
    window.AdvanceByOne();
  }
}

TEST(TAbDfInputWindow, ARunFindsDistanceOneAndTheLongestLength) {
  for (const bool deflate64 : {false, true}) {
    MemoryStream source(Bytes(100000, 'r'));
    TAbDfInputWindow window(&source, 0, deflate64 ? 65536 : 32768, 32, deflate64, true, nullptr);
    TAbDfMatch match;
    // At offset 0 there is no history, so the search fails and only reports the literal byte in
    // match.Byte.
    EXPECT_FALSE(window.FindLongestMatch(1 << 30, match, 0));
    EXPECT_EQ(match.Byte, 'r');
    window.AdvanceByOne();
    // One byte later the 'r' just behind matches at distance 1 and runs on into the bytes it
    // overlaps; the length is capped at 258 for Deflate and 65536 for Deflate64 despite the huge
    // good-enough value.
    ASSERT_TRUE(window.FindLongestMatch(1 << 30, match, 0));
    EXPECT_EQ(match.Distance, 1);
    EXPECT_EQ(match.Length, deflate64 ? 65536 : 258);
  }
}

// The three occurrences of "abcdef": the latest one matches 6 bytes, the older one 11.
TEST(TAbDfInputWindow, TheSearchStopsAtItsBudgetAndAtGoodEnough) {
  // The first abcdefghijk is at offset 0, abcdef at 13 is followed by Q, and the last abcdefghijk
  // is at 22, where Pass(window, 22) leaves the window with 11 bytes ahead.
  const Bytes input = BytesOf("abcdefghijk--abcdefQ==abcdefghijk");
  const auto search = [&](int chain_limit, int good_enough, int pending) {
    MemoryStream source(input);
    TAbDfInputWindow window(&source, 0, 32768, chain_limit, false, true, nullptr);
    Pass(window, 22);
    TAbDfMatch match;
    window.FindLongestMatch(good_enough, match, pending);
    return std::pair(match.Length, match.Distance);
  };
  // With the full chain both candidates are tried: offset 13 gives 6 bytes at distance 9, offset 0
  // gives 11 at distance 22, and the longer wins.
  EXPECT_EQ(search(32, 258, 0), std::pair(11, 22));
  EXPECT_EQ(search(32, 4, 0), std::pair(6, 9)) << "6 bytes are good enough";
  // With a pending match of at least the good-enough length only a quarter of the chain limit:
  // one candidate for a limit of 4, which cannot beat the pending 6.
  EXPECT_EQ(search(4, 4, 6), std::pair(0, 0));
  // A limit of 8 quartered still allows two candidates, enough to reach offset 0; with good enough
  // 100 the pending 6 is below it, so the whole limit of 4 applies.
  EXPECT_EQ(search(8, 4, 6), std::pair(11, 22));
  EXPECT_EQ(search(4, 100, 6), std::pair(11, 22));
  EXPECT_EQ(search(32, 258, 11), std::pair(0, 0)) << "only a longer match counts";
  // A pending match longer than the rest of the input ends the search at once.
  EXPECT_EQ(search(32, 258, 12), std::pair(0, 0));
}

TEST(TAbDfInputWindow, AdvancePreconditions) {
  MemoryStream source(Bytes(100, 'q'));
  TAbDfInputWindow window(&source, 0, 32768, 32, false, true, nullptr);
  // A second count two below the first is refused, while equal counts, or a second count one below
  // the first, are accepted elsewhere in these tests.
  ExpectPrecondition([&] { window.Advance(5, 3); },
                     "TAbDfInputWindow.Advance: the parameters are plain wrong");
  // Only 100 bytes exist, so advancing 101 goes past the lookahead.
  ExpectPrecondition([&] { window.Advance(101, 100); },
                     "TAbDfInputWindow.Advance: seem to be advancing into the unknown");
  window.Advance(100, 100);
  EXPECT_EQ(window.LookaheadCount(), 0);
  EXPECT_EQ(window.ConsumedOffset(), 100);

  ExpectPrecondition(
      [] {
        MemoryStream empty;
        // 3000 is not a power of two, and the check fires during construction even over an empty
        // source.
        TAbDfInputWindow(&empty, 0, 3000, 32, false, true, nullptr);
      },
      "TAbDfInputWindow.Create: the history size must be a power of two up to 65536");
  ExpectPrecondition(
      [] {
        MemoryStream empty;
        // 131072 exceeds the 65536 cap even with Deflate64 enabled.
        TAbDfInputWindow(&empty, 0, 131072, 32, true, true, nullptr);
      },
      "TAbDfInputWindow.Create: the history size must be a power of two up to 65536");
}

TEST(TAbDfInputWindow, TheLastBytesAreTakenOneByOne) {
  // With fewer than three bytes the count shows the exact number left, and TakeByte consumes them
  // one at a time.
  MemoryStream source(BytesOf("xy"));
  TAbDfInputWindow window(&source, 0, 32768, 32, false, true, nullptr);
  EXPECT_EQ(window.LookaheadCount(), 2);
  EXPECT_EQ(window.TakeByte(), 'x');
  EXPECT_EQ(window.LookaheadCount(), 1);
  EXPECT_EQ(window.TakeByte(), 'y');
  EXPECT_EQ(window.LookaheadCount(), 0);
}

// A greedy walk over inputs several buffers long: every match is real, within the history, and
// the checksum covers the whole input.
TEST(TAbDfInputWindow, MatchesAreRealAndWithinTheHistoryAcrossSlides) {
  // A fixed seed makes the generated input, and so every assertion below, the same on each run.
  std::mt19937 random(4);
  Bytes input;
  // Long enough for the 64 KiB window's buffer (about 144 KiB) to slide.
  while (input.size() < 200000) {
    // Phrases from a small vocabulary, repeated at every distance.
    const std::size_t length = 3 + random() % 40;
    // After 70000 bytes, one phrase in three copies input from up to 70000 bytes back, some beyond
    // even the 65536-byte history, so the distance check below is exercised.
    if (input.size() > 70000 && random() % 3 == 0) {
      const std::size_t from = input.size() - 1 - random() % 70000;
      for (std::size_t i = 0; i < length; ++i) input.push_back(input[from + i]);
    } else {
      for (std::size_t i = 0; i < length; ++i)
        input.push_back(static_cast<std::uint8_t>('a' + random() % 4));
    }
  }
  for (const int history : {1024, 32768, 65536}) {
    for (const bool crc : {true, false}) {
      const bool deflate64 = history == 65536;
      MemoryStream source(input);
      TAbDfInputWindow window(&source, 0, history, 64, deflate64, crc, nullptr);
      TAbDfMatch match;
      int longest = 0;
      // Searching goes on only while LookaheadCount reads 3; the bytes left after that are taken
      // with TakeByte below, so the checksum still covers them.
      while (window.LookaheadCount() == 3) {
        const std::int64_t position = window.ConsumedOffset();
        if (window.FindLongestMatch(1 << 30, match, 0)) {
          // Each match must lie within the history and inside the input, and must repeat the bytes
          // at position minus distance.
          ASSERT_LE(match.Distance, history);
          ASSERT_GE(position, match.Distance);
          ASSERT_LE(position + match.Length, static_cast<std::int64_t>(input.size()));
          ASSERT_TRUE(std::equal(input.begin() + position, input.begin() + position + match.Length,
                                 input.begin() + position - match.Distance))
              << "at " << position;
          longest = std::max(longest, match.Length);
          window.Advance(match.Length, match.Length - 1);
        } else {
          // A failed search still reports the byte at the current position.
          ASSERT_EQ(match.Byte, input[static_cast<std::size_t>(position)]);
          window.AdvanceByOne();
        }
      }
      while (window.LookaheadCount() > 0) window.TakeByte();
      EXPECT_GT(longest, 40) << history;
      // CRC-32 starts at all ones and is complemented at the end, while Adler-32 starts at 1; each
      // is computed over the whole input in one call.
      std::uint32_t expected = crc ? 0xFFFFFFFF : 1;
      if (crc) {
        UpdateCrc32(expected, input.data(), static_cast<std::int64_t>(input.size()));
        expected = ~expected;
      } else {
        UpdateAdler32(expected, input.data(), static_cast<std::int64_t>(input.size()));
      }
      EXPECT_EQ(window.FinalChecksum(), expected);
    }
  }
}

// Once at creation, then once per slide; the last refill finds the end.
class CountingStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  // Records the count each read actually returned, so the test sees both how many reads were made
  // and how much each got.
  std::int64_t Read(void* buffer, std::int64_t count) override {
    const std::int64_t read = MemoryStream::Read(buffer, count);
    reads.push_back(read);
    return read;
  }
  std::vector<std::int64_t> reads;
};

TEST(TAbDfInputWindow, TheSourceIsReadAtCreationAndAtEachSlide) {
  CountingStream source(Bytes(100000, 'a'));
  TAbDfInputWindow window(&source, 0, 32768, 32, false, true, nullptr);
  // The creation read asks for 32768 + 16384 + 258 = 49410 bytes, all of which the 100000-byte
  // source supplies.
  const std::int64_t buffer = 32768 + 16384 + 258;
  EXPECT_EQ(source.reads, (std::vector<std::int64_t>{buffer}));
  // 49151 advances stay one short of the slide point, so no further read happens yet.
  for (int i = 0; i < 32768 + 16383; ++i) window.AdvanceByOne();
  EXPECT_EQ(source.reads.size(), 1u);
  window.AdvanceByOne();  // the window start reaches the slide point
  EXPECT_EQ(source.reads, (std::vector<std::int64_t>{buffer, 16384}));
  while (window.LookaheadCount() > 0) window.AdvanceByOne();
  // Advancing to the end stops exactly at the source length, 100000.
  EXPECT_EQ(window.ConsumedOffset(), 100000);
}

TEST(TAbDfInputWindow, ReadSourceAtReadsFromWhereDeflatingBeganAndPutsTheSourceBack) {
  MemoryStream source(BytesOf("headerPAYLOAD-DATA"));
  source.SetPosition(6);
  // The source is at offset 6 when the window is created, so ReadSourceAt offsets count from
  // there.
  TAbDfInputWindow window(&source, 0, 32768, 32, false, true, nullptr);
  char piece[4] = {};
  // Offset 8 from 6 is byte 14, the start of DATA.
  window.ReadSourceAt(piece, 4, 8);
  EXPECT_EQ(std::string(piece, 4), "DATA");
  EXPECT_EQ(source.Position(), 18);
  // Offset 10 starts at byte 16, where only 2 of the 4 bytes remain, so the read fails with
  // StreamError.
  EXPECT_THROW(window.ReadSourceAt(piece, 4, 10), StreamError);
}

TEST(TAbDfInputWindow, ProgressAtExactMultiplesOf4096) {
  MemoryStream source(Bytes(20000, 'p'));
  std::vector<int> reports;
  TAbDfInputWindow window(&source, 20000, 32768, 32, false, true,
                          [&](int percent) { reports.push_back(percent); });
  for (int i = 0; i < 4096; ++i) window.AdvanceByOne();
  // 4096 of 20000 is 20.48 percent, reported as 20.
  EXPECT_EQ(reports, (std::vector<int>{20}));
  window.Advance(4000, 4000);
  window.Advance(200, 200);  // steps over 8192: no report
  // This lands on 12288, three times 4096, and 12288 of 20000 gives 61 percent.
  for (int i = 0; i < 4096 - 104; ++i) window.AdvanceByOne();
  EXPECT_EQ(reports, (std::vector<int>{20, 61}));
}

}  // namespace
}  // namespace kovlin
