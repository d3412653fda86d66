// The bzip2 streams against the real bzip2 program: what the compression stream writes, bzip2 -d
// must restore; what bzip2 writes, the decompression stream must read back, in pieces of every
// size; and the stream operations that are refused.
#include "unzip/bzip2_streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"

namespace kovlin {
namespace {

using test::Quoted;
using test::TempDir;

std::vector<std::uint8_t> BytesOf(const std::string& s) { return {s.begin(), s.end()}; }
std::string StringOf(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Text with repeats, random bytes and a run: more than one 100 kB block at the smallest size.
std::string Sample(std::size_t size) {
  std::mt19937 random(7);
  std::string s = test::SampleText(size / 2);
  while (s.size() < size - size / 8) s += static_cast<char>(random());
  s.resize(size, 'r');
  return s;
}

std::string BzipWithProgram(const TempDir& dir, const std::string& plain) {
  const std::string path = dir.WriteFile("plain", plain);
  const auto run = test::RunCommand("bzip2 -c -9 " + Quoted(path) + " > " + Quoted(path + ".bz2"));
  EXPECT_EQ(run.status, 0) << run.output;
  return test::ReadFile(path + ".bz2");
}

// Writes the plain bytes in pieces of the given sizes, taken in turn.
std::string Compress(const std::string& plain, int block_size_choice,
                     const std::vector<std::size_t>& pieces) {
  MemoryStream target;
  {
    TBZCompressionStream stream(block_size_choice, target);
    for (std::size_t at = 0, i = 0; at < plain.size(); ++i) {
      const std::size_t n = std::min(pieces[i % pieces.size()], plain.size() - at);
      EXPECT_EQ(stream.Write(plain.data() + at, static_cast<std::int64_t>(n)),
                static_cast<std::int64_t>(n));
      at += n;
    }
    EXPECT_EQ(stream.Seek(0, soCurrent), static_cast<std::int64_t>(plain.size()));
  }
  return StringOf(target.Data());
}

TEST(Bzip2Streams, CompressedOutputRestoresWithTheBzip2Program) {
  TempDir dir;
  struct Case {
    std::size_t size;
    int choice;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {
      {0, 8, {1}},
      {1, 0, {1}},
      {250000, 0, {1, 7, 4096, 65537}},  // three blocks of 100 kB
      {1500000, 8, {1 << 20}},           // two blocks of 900 kB; output beyond one buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string plain = Sample(c.size + 1).substr(0, c.size);
    const std::string compressed = Compress(plain, c.choice, c.pieces);
    // The choice selects the block size: 0 is 100 kB ("BZh1"), 8 is 900 kB ("BZh9").
    EXPECT_EQ(compressed.substr(0, 4), "BZh" + std::to_string(c.choice + 1));
    const std::string path = dir.WriteFile("ours.bz2", compressed);
    const auto run =
        test::RunCommand("bzip2 -d -c " + Quoted(path) + " > " + Quoted(path + ".out"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(test::ReadFile(path + ".out") == plain);
  }
}

TEST(Bzip2Streams, FinishEndsTheStreamOnceAndReportsWhatItWrote) {
  MemoryStream target;
  target.WriteBuffer("head", 4);  // the stream starts where the target stands
  TBZCompressionStream stream(8, target);
  int steps = 0;
  stream.OnProgress = [&](Stream* sender) {
    EXPECT_EQ(sender, &stream);
    ++steps;
  };
  const std::string plain = Sample(300000);
  stream.WriteBuffer(plain.data(), static_cast<std::int64_t>(plain.size()));
  EXPECT_GT(steps, 0);
  stream.Finish();
  const std::string written = StringOf(target.Data());
  stream.Finish();
  EXPECT_EQ(StringOf(target.Data()), written);
  EXPECT_EQ(written.substr(0, 7), "headBZh");

  MemoryStream source(BytesOf(written));
  source.SetPosition(4);
  TBZDecompressionStream back(source);
  std::string read(plain.size(), '\0');
  back.ReadBuffer(read.data(), static_cast<std::int64_t>(read.size()));
  EXPECT_TRUE(read == plain);
}

TEST(Bzip2Streams, DecompressionReadsTheProgramsOutputInPiecesOfAnySize) {
  TempDir dir;
  const std::string plain = Sample(1200000);
  const std::string compressed = BzipWithProgram(dir, plain);
  for (std::size_t piece :
       {std::size_t{1} << 22, std::size_t{65536}, std::size_t{4093}, std::size_t{31}}) {
    SCOPED_TRACE(piece);
    MemoryStream source(BytesOf(compressed));
    TBZDecompressionStream stream(source);
    std::string read;
    std::string buffer(piece, '\0');
    while (read.size() < plain.size()) {
      const std::size_t n = std::min(piece, plain.size() - read.size());
      ASSERT_EQ(stream.Read(buffer.data(), static_cast<std::int64_t>(n)),
                static_cast<std::int64_t>(n));
      read.append(buffer, 0, n);
    }
    EXPECT_TRUE(read == plain);
    EXPECT_EQ(stream.Seek(0, soCurrent), static_cast<std::int64_t>(plain.size()));
    // The bzip2 stream has ended; the source has no more either: nothing more comes.
    EXPECT_EQ(stream.Read(buffer.data(), 1), 0);
  }
}

TEST(Bzip2Streams, ReadingBeyondTheEndOfTheBzip2Stream) {
  const std::string plain = Sample(5000);
  const std::string compressed = Compress(plain, 0, {5000});
  std::string buffer(plain.size() + 10, '\0');
  {
    // More source bytes after the stream's end: the library refuses to go on.
    MemoryStream source(BytesOf(compressed + "trailing bytes"));
    TBZDecompressionStream stream(source);
    try {
      stream.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
      FAIL() << "no error";
    } catch (const EBZDecompressionError& error) {
      EXPECT_STREQ(error.what(), "bzip2: the stream was asked for more after its end");
    }
  }
  {
    // The source itself runs out: what was produced comes back.
    MemoryStream source(BytesOf(compressed));
    TBZDecompressionStream stream(source);
    EXPECT_EQ(stream.Read(buffer.data(), static_cast<std::int64_t>(buffer.size())),
              static_cast<std::int64_t>(plain.size()));
    EXPECT_EQ(buffer.substr(0, plain.size()), plain);
  }
  {
    // Damaged data: the library's data error.
    std::string damaged = compressed;
    damaged[damaged.size() / 2] ^= 0x10;
    MemoryStream source(BytesOf(damaged));
    TBZDecompressionStream stream(source);
    EXPECT_THROW(stream.Read(buffer.data(), static_cast<std::int64_t>(plain.size())),
                 EBZDecompressionError);
  }
}

TEST(Bzip2Streams, DecompressionSeeks) {
  const std::string plain = Sample(200000);
  MemoryStream source(BytesOf(Compress(plain, 0, {plain.size()})));
  TBZDecompressionStream stream(source);
  std::string buffer(1000, '\0');
  stream.ReadBuffer(buffer.data(), 1000);
  // Forward from here and from the beginning, by reading and discarding.
  stream.Seek(5000, soCurrent);
  stream.ReadBuffer(buffer.data(), 1000);
  EXPECT_EQ(buffer, plain.substr(6000, 1000));
  stream.Seek(150000, soBeginning);
  stream.ReadBuffer(buffer.data(), 1000);
  EXPECT_EQ(buffer, plain.substr(150000, 1000));
  EXPECT_EQ(stream.Seek(0, soCurrent), 151000);
  // Someone else moving the source in between changes nothing.
  source.SetPosition(3);
  stream.ReadBuffer(buffer.data(), 1000);
  EXPECT_EQ(buffer, plain.substr(151000, 1000));
  // Back to the start: decompression begins again.
  EXPECT_EQ(stream.Seek(0, soBeginning), 0);
  stream.ReadBuffer(buffer.data(), 1000);
  EXPECT_EQ(buffer, plain.substr(0, 1000));
  // Backwards, from the end, or writing: refused.
  for (auto [offset, origin] :
       {std::pair{500, soBeginning}, std::pair{-1, soCurrent}, std::pair{0, soEnd}}) {
    try {
      stream.Seek(offset, origin);
      ADD_FAILURE() << offset << " from " << origin << " accepted";
    } catch (const EBZDecompressionError& error) {
      EXPECT_STREQ(error.what(), "Invalid stream operation");
    }
  }
  try {
    stream.Write("x", 1);
    ADD_FAILURE() << "write accepted";
  } catch (const EBZDecompressionError& error) {
    EXPECT_STREQ(error.what(), "Invalid stream operation");
  }
}

TEST(Bzip2Streams, CompressionRefusesReadsAndSeeks) {
  MemoryStream target;
  TBZCompressionStream stream(0, target);
  stream.WriteBuffer("abc", 3);
  EXPECT_EQ(stream.Seek(0, soCurrent), 3);
  char byte;
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { stream.Read(&byte, 1); }, [&] { stream.Seek(1, soCurrent); },
           [&] { stream.Seek(0, soBeginning); }}) {
    try {
      call();
      ADD_FAILURE() << "accepted";
    } catch (const EBZCompressionError& error) {
      EXPECT_STREQ(error.what(), "Invalid stream operation");
    }
  }
}

}  // namespace
}  // namespace kovlin
