// The decoded content of a compressed file read as a stream: in order, skipping, back into the
// pieces held, back to an earlier place (the decoder starts again), to the end, and up to a
// failure.
#include "containers/decoded_content_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

// The byte at a position of the content the test decoder writes.
std::uint8_t ByteAt(std::int64_t position) {
  return static_cast<std::uint8_t>((position * 7 + position / 251) & 0xFF);
}

// A decoder of size bytes, written in uneven pieces; counts its starts; raises after
// fail_after bytes when that is not negative.
DecodedContentStream::Decoder Writer(std::int64_t size, std::atomic<int>& starts,
                                     std::int64_t fail_after = -1) {
  return [size, &starts, fail_after](Stream& destination) {
    ++starts;
    std::vector<std::uint8_t> piece;
    for (std::int64_t at = 0; at < size;) {
      const std::int64_t count = std::min<std::int64_t>(size - at, 1000 + at % 70000);
      if (fail_after >= 0 && at + count > fail_after) throw std::runtime_error("damaged");
      piece.resize(static_cast<std::size_t>(count));
      for (std::int64_t i = 0; i < count; ++i) piece[i] = ByteAt(at + i);
      destination.WriteBuffer(piece.data(), count);
      at += count;
    }
  };
}

bool HoldsContentAt(const std::vector<std::uint8_t>& bytes, std::int64_t position) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != ByteAt(position + static_cast<std::int64_t>(i))) return false;
  }
  return true;
}

TEST(DecodedContentStreamTest, ReadsSkipsAndGoesBackAsAFileWould) {
  constexpr std::int64_t kSize = 5 * 1024 * 1024 + 123;
  std::atomic<int> starts = 0;
  DecodedContentStream stream(Writer(kSize, starts));
  std::vector<std::uint8_t> bytes(4096);

  struct Step {
    std::int64_t position;
    std::int64_t expected;  // bytes read
    int starts;             // decoder starts so far
  };
  const std::vector<Step> steps = {
      {0, 4096, 1},                       // the start
      {3 * 1024 * 1024 + 5, 4096, 1},     // forward: skipped as decoded
      {3 * 1024 * 1024, 4096, 1},         // back inside the piece being read
      {3 * 1024 * 1024 - 2000, 4096, 1},  // back across into the piece before: still held
      {2 * 1024 * 1024 + 17, 4096, 1},    // anywhere in that piece
      {1000, 4096, 2},                    // back before both: decoded again
      {kSize - 100, 100, 2},              // the end, read short
      {kSize + 10, 0, 2},                 // past it
      {kSize - 120, 120, 2},              // the last piece is still held
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.position);
    stream.SetPosition(step.position);
    const std::int64_t got = stream.Read(bytes.data(), 4096);
    ASSERT_EQ(got, step.expected);
    bytes.resize(static_cast<std::size_t>(got));
    EXPECT_TRUE(HoldsContentAt(bytes, step.position));
    bytes.resize(4096);
    EXPECT_EQ(stream.Position(), step.position + got);
    EXPECT_EQ(starts.load(), step.starts);
  }
  EXPECT_EQ(stream.KnownSize(), kSize);
  EXPECT_EQ(stream.Size(), kSize);
  EXPECT_THROW(stream.Write(bytes.data(), 1), StreamError);
}

TEST(DecodedContentStreamTest, TheSizeIsFoundByDecodingToTheEnd) {
  std::atomic<int> starts = 0;
  DecodedContentStream stream(Writer(3 * 1024 * 1024 + 7, starts));
  EXPECT_EQ(stream.KnownSize(), -1);
  EXPECT_EQ(stream.Size(), 3 * 1024 * 1024 + 7);
  EXPECT_EQ(stream.Position(), 0);
  std::vector<std::uint8_t> bytes(10);
  EXPECT_EQ(stream.Read(bytes.data(), 10), 10);
  EXPECT_TRUE(HoldsContentAt(bytes, 0));
  EXPECT_EQ(starts.load(), 2);
}

TEST(DecodedContentStreamTest, AFailureIsRaisedWhereItHappened) {
  std::atomic<int> starts = 0;
  DecodedContentStream stream(Writer(8 * 1024 * 1024, starts, 2 * 1024 * 1024 + 500));
  std::vector<std::uint8_t> bytes(1024 * 1024);
  // What came before the failure reads as it should.
  EXPECT_EQ(stream.Read(bytes.data(), 1024 * 1024), 1024 * 1024);
  EXPECT_TRUE(HoldsContentAt(bytes, 0));
  stream.SetPosition(4 * 1024 * 1024);
  EXPECT_THROW(stream.Read(bytes.data(), 1), std::runtime_error);
  EXPECT_THROW(stream.Read(bytes.data(), 1), std::runtime_error);
  EXPECT_THROW(static_cast<void>(stream.Size()), std::runtime_error);
}

TEST(DecodedContentStreamTest, WhatCameOutBeforeAFailureIsReadFirstEvenInAPieceNotFilled) {
  std::atomic<int> starts = 0;
  // The failure comes before the first piece of 1 MiB is full, and after a piece's worth.
  for (const std::int64_t fail_after : {std::int64_t{5000}, std::int64_t{1024 * 1024 + 3000}}) {
    SCOPED_TRACE(fail_after);
    DecodedContentStream stream(Writer(8 * 1024 * 1024, starts, fail_after));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fail_after));
    // The decoder writes in uneven pieces: everything it wrote before raising is there.
    std::int64_t written = 0;
    for (std::int64_t at = 0;;) {
      const std::int64_t count = std::min<std::int64_t>(8 * 1024 * 1024 - at, 1000 + at % 70000);
      if (at + count > fail_after) break;
      written = at += count;
    }
    ASSERT_GT(written, 0);
    EXPECT_EQ(stream.Read(bytes.data(), written), written);
    bytes.resize(static_cast<std::size_t>(written));
    EXPECT_TRUE(HoldsContentAt(bytes, 0));
    EXPECT_THROW(stream.Read(bytes.data(), 1), std::runtime_error);
    EXPECT_EQ(stream.DecodedSize(), written);
  }
}

TEST(DecodedContentStreamTest, StoppingMidwayEndsTheDecoderAndALaterReadStartsAgain) {
  std::atomic<int> starts = 0;
  DecodedContentStream stream(Writer(64 * 1024 * 1024, starts));
  std::vector<std::uint8_t> bytes(100);
  stream.SetPosition(2 * 1024 * 1024);
  EXPECT_EQ(stream.Read(bytes.data(), 100), 100);
  stream.Stop();  // the decoder is far from done: it is cancelled, not waited out
  // The piece read last is still there; anything else decodes again.
  stream.SetPosition(2 * 1024 * 1024 + 100);
  EXPECT_EQ(stream.Read(bytes.data(), 100), 100);
  EXPECT_EQ(starts.load(), 1);
  stream.SetPosition(50 * 1024 * 1024);
  EXPECT_EQ(stream.Read(bytes.data(), 100), 100);
  EXPECT_TRUE(HoldsContentAt(bytes, 50 * 1024 * 1024));
  EXPECT_EQ(starts.load(), 2);
}

}  // namespace
}  // namespace kovlin
