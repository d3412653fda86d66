// A compressor fed through the pipe on a thread of its own: the deflater's output is the one it
// makes of the same bytes in memory (its stored blocks read their input again, within the
// history kept); a compressor that goes back further, or fails, fails the writer; a pipe dropped
// halfway stops its compressor.
#include "containers/compressor_pipe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "deflate/deflate.h"
#include "deflate/deflate_helper.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace kovlin {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// Text that compresses, then noise that the deflater stores, then text again.
std::vector<std::uint8_t> MixedContent() {
  std::vector<std::uint8_t> bytes;
  const std::string text = "Kovlin sıkıştırır; kovlin açar. ";
  while (bytes.size() < 3 * kMiB) bytes.insert(bytes.end(), text.begin(), text.end());
  std::uint32_t seed = 7;
  for (std::int64_t i = 0; i < 6 * kMiB; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  while (bytes.size() < 11 * kMiB) bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

TEST(CompressorPipeTest, TheDeflaterWritesWhatItWritesInMemory) {
  const std::vector<std::uint8_t> content = MixedContent();
  MemoryStream source;
  source.WriteBuffer(content.data(), static_cast<std::int64_t>(content.size()));
  source.SetPosition(0);
  MemoryStream expected;
  const std::uint32_t expected_crc = Deflate(&source, &expected, nullptr);

  MemoryStream piped;
  std::uint32_t crc = 0;
  CompressorPipe pipe([&](Stream& input) { crc = Deflate(&input, &piped, nullptr); }, 9 * kMiB);
  // Uneven writes, as a tar writer makes them.
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t count = std::min<std::size_t>(content.size() - at, 512 + at % 100000);
    pipe.WriteBuffer(content.data() + at, static_cast<std::int64_t>(count));
    at += count;
  }
  EXPECT_EQ(pipe.Position(), static_cast<std::int64_t>(content.size()));
  pipe.Finish();
  EXPECT_EQ(crc, expected_crc);
  EXPECT_TRUE(piped.Data() == expected.Data());
}

TEST(CompressorPipeTest, FailuresOfTheCompressorReachTheWriter) {
  const std::vector<std::uint8_t> piece(3 * kMiB, 1);
  {
    // Back further than the history kept.
    CompressorPipe pipe(
        [](Stream& input) {
          std::vector<std::uint8_t> buffer(3 * kMiB);
          input.ReadBuffer(buffer.data(), static_cast<std::int64_t>(buffer.size()));
          input.SetPosition(0);
        },
        kMiB);
    pipe.WriteBuffer(piece.data(), static_cast<std::int64_t>(piece.size()));
    EXPECT_THROW(pipe.Finish(), StreamError);
  }
  {
    // A failure while the writer still writes: its next write raises it.
    CompressorPipe pipe([](Stream&) { throw std::runtime_error("disk full"); }, 0);
    EXPECT_THROW(
        for (int i = 0; i < 8;
             ++i) { pipe.WriteBuffer(piece.data(), static_cast<std::int64_t>(piece.size())); },
        std::runtime_error);
  }
  {
    // Dropped halfway: the compressor waiting for more is stopped, and nothing raises.
    bool started = false;
    auto pipe = std::make_unique<CompressorPipe>(
        [&started](Stream& input) {
          started = true;
          std::vector<std::uint8_t> buffer(kMiB);
          while (input.Read(buffer.data(), kMiB) > 0) {
          }
        },
        0);
    pipe->WriteBuffer(piece.data(), static_cast<std::int64_t>(piece.size()));
    EXPECT_NO_THROW(pipe.reset());
    EXPECT_TRUE(started);
  }
}

}  // namespace
}  // namespace kovlin
