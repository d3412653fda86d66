/*
 * Tests TabSlidingWindowStream, which holds the last 32 KiB written so they can be read back, and
 * passes the bytes that leave that window on to its target in chunks. Writing to the target starts
 * at the target's position 0. What is still held goes out on Flush or when the window is
 * destroyed. Seeks must stay inside the held bytes and writes must happen at the end. Each misuse,
 * and each target failure, raises the base Exception with its own message.
 */
#include "unzip/sliding_window_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/errors.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/output_stream.h"

namespace kovlin {
namespace {

using test::Crc32Of;
using test::SampleText;

// Records where each write lands.
struct RecordingStream : MemoryStream {
  // The position is taken before the base write moves it, so each record shows where that write
  // started.
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    writes.push_back({Position(), count});
    return MemoryStream::Write(buffer, count);
  }
  struct Landing {
    std::int64_t position;
    std::int64_t count;
  };
  std::vector<Landing> writes;
};

std::string Contents(const MemoryStream& stream) {
  return std::string(stream.Data().begin(), stream.Data().end());
}

// A last piece shorter than piece is trimmed by the min, and ASSERT_EQ stops the test when the
// stream takes fewer bytes than offered.
void WriteAll(Stream& stream, const std::string& data, std::size_t piece) {
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const auto n = static_cast<std::int64_t>(std::min(piece, data.size() - at));
    ASSERT_EQ(stream.Write(data.data() + at, n), n);
  }
}

// The message of the base exception a call raises; "" when it raises nothing.
template <typename Call>
std::string FailureOf(Call call) {
  try {
    call();
  } catch (const Exception& error) {
    return error.what();
  }
  return "";
}

// 100 bytes never push a chunk out of the window, so they reach the target in a single write at
// position 0 on destruction, and they replace the "old" bytes.
TEST(TabSlidingWindowStream, KeepsASmallOutputUntilItIsDestroyed) {
  RecordingStream target;
  target.WriteBuffer("old", 3);  // the window starts its target at position 0
  {
    TabSlidingWindowStream window(target);
    WriteAll(window, SampleText(100), 30);
    EXPECT_EQ(target.writes.size(), 1u);  // only the "old" bytes so far
  }
  ASSERT_EQ(target.writes.size(), 2u);
  EXPECT_EQ(target.writes[1].position, 0);
  EXPECT_EQ(target.writes[1].count, 100);
  EXPECT_EQ(Contents(target), SampleText(100));
}

// The piece sizes run from single bytes up to a whole window, and each path must still deliver the
// same 100000 bytes and CRC through TAbUnzipOutputStream.
TEST(TabSlidingWindowStream, DeliversEveryByteOnceAndInOrder) {
  const std::string data = SampleText(100000);
  for (std::size_t piece : {1u, 777u, 8192u, 32768u}) {
    MemoryStream file;
    TAbUnzipOutputStream output(file);
    {
      TabSlidingWindowStream window(output);
      WriteAll(window, data, piece);
      window.Flush();
    }
    EXPECT_EQ(Contents(file), data) << "pieces of " << piece;
    EXPECT_EQ(output.BytesWritten(), 100000);
    EXPECT_EQ(output.Crc32(), Crc32Of(data));
  }
}

// After 50000 bytes, the oldest byte still held is at 50000 - 32768 = 17232. A read asking for
// 40000 bytes gets only the 32768 that remain.
TEST(TabSlidingWindowStream, ReadsBackTheLast32KiBAcrossChunkBorders) {
  const std::string data = SampleText(50000);
  MemoryStream target;
  TabSlidingWindowStream window(target);
  WriteAll(window, data, 5000);
  const std::int64_t oldest = 50000 - 32768;
  EXPECT_EQ(window.Seek(oldest, soBeginning), oldest);
  std::string back(32768, '\0');
  EXPECT_EQ(window.Read(back.data(), 40000), 32768);
  EXPECT_EQ(back, data.substr(static_cast<std::size_t>(oldest)));
  EXPECT_EQ(window.Read(back.data(), 10), 0);  // at the end

  // Seeking 100 before the end lands at 49900, and going back 8000 more lands at 41900, which
  // leaves 8100 bytes to the end.
  EXPECT_EQ(window.Seek(-100, soEnd), 49900);
  EXPECT_EQ(window.Seek(-8000, soCurrent), 41900);
  std::string piece(9000, '\0');
  EXPECT_EQ(window.Read(piece.data(), 9000), 8100);
  EXPECT_EQ(piece.substr(0, 8100), data.substr(41900));
}

// 40960 bytes in 4096-byte writes overflow the 32768-byte window by 8192 bytes. Those 8192 bytes
// are in the target, and 8192 is the first position that can still be reached.
TEST(TabSlidingWindowStream, ForgetsWhatLeftTheWindow) {
  MemoryStream target;
  TabSlidingWindowStream window(target);
  WriteAll(window, SampleText(40960), 4096);
  EXPECT_EQ(FailureOf([&] { window.Seek(8191, soBeginning); }),
            "TabSlidingWindowStream.Seek: invalid new position");
  EXPECT_EQ(window.Seek(8192, soBeginning), 8192);
  EXPECT_EQ(Contents(target), SampleText(8192));  // the chunk that left the window
}

TEST(TabSlidingWindowStream, TakesAtMost32KiBAWrite) {
  MemoryStream target;
  TabSlidingWindowStream window(target);
  const std::string data = SampleText(40000);
  EXPECT_EQ(window.Write(data.data(), 40000), 32768);
  EXPECT_EQ(window.Seek(0, soEnd), 32768);
}

// Valid positions run from 0 to 100 inclusive here. Once a seek moves back to 50, writes fail
// until a seek returns to the end.
TEST(TabSlidingWindowStream, RaisesTheBaseExceptionForMisuse) {
  MemoryStream target;
  TabSlidingWindowStream window(target);
  WriteAll(window, SampleText(100), 100);
  EXPECT_EQ(FailureOf([&] { window.Seek(101, soBeginning); }),
            "TabSlidingWindowStream.Seek: invalid new position");
  EXPECT_EQ(FailureOf([&] { window.Seek(-1, soBeginning); }),
            "TabSlidingWindowStream.Seek: invalid new position");
  EXPECT_EQ(FailureOf([&] { window.Seek(INT64_MAX, soEnd); }),
            "TabSlidingWindowStream.Seek: invalid new position");
  EXPECT_EQ(FailureOf([&] { window.Seek(0, static_cast<SeekOrigin>(3)); }),
            "TabSlidingWindowStream.Seek: invalid origin");
  window.Seek(50, soBeginning);
  EXPECT_EQ(FailureOf([&] { window.Write("x", 1); }),
            "TabSlidingWindowStream.Write: Not at end of stream");
  window.Seek(0, soEnd);
  EXPECT_EQ(window.Write("x", 1), 1);
}

// Without a seek to the target, the first 8192 bytes past a full window raise nothing, and the
// next 8192 raise the seek failure. The Short target takes one byte fewer than offered, and Flush
// reports that as a write failure.
TEST(TabSlidingWindowStream, ReportsATargetThatFailsAChunk) {
  struct NoSeek : MemoryStream {
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
      return offset == 0 && origin == soBeginning ? 0 : -1;
    }
  };
  struct Short : MemoryStream {
    std::int64_t Write(const void* buffer, std::int64_t count) override {
      return MemoryStream::Write(buffer, count - 1);
    }
  };
  const std::string data = SampleText(50000);
  {
    NoSeek target;  // position 0 is accepted, so the first chunk is the one that fails
    TabSlidingWindowStream window(target);
    EXPECT_EQ(window.Write(data.data(), 32768), 32768);
    EXPECT_EQ(FailureOf([&] { window.Write(data.data(), 8192); }), "");
    EXPECT_EQ(FailureOf([&] { window.Write(data.data(), 8192); }),
              "TabSlidingWindowStream.bsWriteChunk: seek failed");
  }
  {
    Short target;
    TabSlidingWindowStream window(target);
    window.Write(data.data(), 100);
    EXPECT_EQ(FailureOf([&] { window.Flush(); }),
              "TabSlidingWindowStream.bsWriteChunk: write failed");
  }
}

}  // namespace
}  // namespace kovlin
