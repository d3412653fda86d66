#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/read_ahead_stream.h"
#include "platform/stream.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(MemoryStream, ReadsWritesAndSeeksFromEachOrigin) {
  MemoryStream stream;
  stream.WriteBuffer("hello world", 11);
  EXPECT_EQ(stream.Size(), 11);
  EXPECT_EQ(stream.Position(), 11);  // Size() leaves the position alone
  EXPECT_EQ(stream.Seek(-5, soEnd), 6);
  char word[5];
  stream.ReadBuffer(word, 5);
  EXPECT_EQ(std::string(word, 5), "world");
  EXPECT_EQ(stream.Seek(-11, soCurrent), 0);
  EXPECT_EQ(stream.Read(word, 0), 0);
  EXPECT_EQ(stream.Read(word, -3), 0);
}

TEST(MemoryStream, WritingPastTheEndLeavesAZeroGap) {
  MemoryStream stream;
  stream.Seek(4, soBeginning);
  stream.WriteBuffer("x", 1);
  EXPECT_EQ(stream.Data(), (std::vector<std::uint8_t>{0, 0, 0, 0, 'x'}));
}

TEST(MemoryStream, SetSizeTruncatesAndPullsThePositionBack) {
  MemoryStream stream(Bytes("abcdef"));
  stream.Seek(0, soEnd);
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.Data(), Bytes("ab"));
}

TEST(Stream, ShortTransfersRaiseTheFixedMessages) {
  MemoryStream stream(Bytes("abc"));
  char buffer[8];
  try {
    stream.ReadBuffer(buffer, 4);
    FAIL() << "a short read must raise";
  } catch (const StreamError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }

  // A stream that accepts nothing.
  struct Full : MemoryStream {
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
  } full;
  try {
    full.WriteBuffer("x", 1);
    FAIL() << "a short write must raise";
  } catch (const StreamError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
  EXPECT_NO_THROW(full.WriteBuffer("x", 0));
}

TEST(Stream, CopyFromWithZeroCountCopiesTheWholeSourceFromItsStart) {
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  MemoryStream source(Bytes(big));
  source.Seek(123, soBeginning);
  MemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 200000);
  EXPECT_EQ(target.Data(), Bytes(big));

  source.Seek(10, soBeginning);
  MemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 5), 5);
  EXPECT_EQ(part.Data(), Bytes(big.substr(10, 5)));
  EXPECT_THROW(part.CopyFrom(source, 300000), StreamError);
}

TEST(FileStream, CreatesReadsAndResizesAFile) {
  test::TempDir dir;
  const std::string name = dir / "data.bin";
  {
    FileStream out(name, FileMode::kCreate);
    out.WriteBuffer("0123456789", 10);
    EXPECT_EQ(out.Size(), 10);
    out.SetSize(4);
    EXPECT_EQ(out.Position(), 4);
  }
  EXPECT_EQ(test::ReadFile(name), "0123");
  FileStream in(name, FileMode::kOpenRead);
  char buffer[8];
  EXPECT_EQ(in.Read(buffer, 8), 4);
  EXPECT_EQ(in.Write("x", 1), 0);  // read-only
  EXPECT_EQ(in.Seek(-1, soBeginning), -1);
}

// The stream answers position questions from its own count: it must agree with the system's
// offset after every kind of move, short reads, refused seeks and a descriptor taken over.
TEST(FileStream, ItsPositionFollowsTheDescriptorsOffset) {
  test::TempDir dir;
  const std::string name = dir / "data.bin";
  FileStream stream(name, FileMode::kCreate);
  const auto agrees = [&stream](std::int64_t expected) {
    EXPECT_EQ(stream.Position(), expected);
    EXPECT_EQ(::lseek(stream.Handle(), 0, SEEK_CUR), expected);
  };
  stream.WriteBuffer("0123456789", 10);
  agrees(10);
  EXPECT_EQ(stream.Seek(-4, soCurrent), 6);
  agrees(6);
  char buffer[16];
  EXPECT_EQ(stream.Read(buffer, 16), 4);  // short: the end of the file
  agrees(10);
  EXPECT_EQ(stream.Seek(-1, soBeginning), -1);  // refused: the offset stays
  agrees(10);
  EXPECT_EQ(stream.Seek(-3, soEnd), 7);
  agrees(7);
  stream.SetSize(5);
  agrees(5);
  EXPECT_EQ(stream.Seek(2, soBeginning), 2);
  agrees(2);

  const int fd = ::open(name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
  FileStream adopted(fd, name);
  EXPECT_EQ(adopted.Position(), 3);
  EXPECT_EQ(adopted.Read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], '3');
  EXPECT_EQ(adopted.Position(), 4);
}

// The read-ahead view gives what the stream itself gives, read for read, whatever mix of
// seeks (from each origin, past the end, negative) and reads (smaller and larger than a piece).
TEST(ReadAheadStream, ReadsAndSeeksAsTheStreamItself) {
  std::vector<std::uint8_t> data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  MemoryStream direct(data);
  MemoryStream source(data);
  source.SetPosition(100);
  direct.SetPosition(100);
  ReadAheadStream view(source, 512);
  std::uint32_t state = 12345;
  const auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  for (int step = 0; step < 2000; ++step) {
    if (next(3) == 0) {
      // A target from 0 to past the end, reached from one of the three origins.
      const auto target = static_cast<std::int64_t>(next(5600));
      const auto origin = static_cast<SeekOrigin>(next(3));
      const std::int64_t from = origin == soBeginning ? 0
                                : origin == soCurrent ? direct.Position()
                                                      : static_cast<std::int64_t>(data.size());
      ASSERT_EQ(direct.Seek(target - from, origin), target);
      ASSERT_EQ(view.Seek(target - from, origin), target) << step;
    } else {
      const std::int64_t count = next(4) == 0 ? next(1500) : next(40);
      std::vector<std::uint8_t> want(static_cast<std::size_t>(count) + 1);
      std::vector<std::uint8_t> got(want.size());
      const std::int64_t n = direct.Read(want.data(), count);
      ASSERT_EQ(view.Read(got.data(), count), n) << step;
      ASSERT_EQ(got, want) << step;
    }
    ASSERT_EQ(view.Position(), direct.Position()) << step;
  }
  const std::int64_t before = view.Position();
  EXPECT_EQ(view.Seek(-1, soBeginning), -1);
  EXPECT_EQ(view.Position(), before);
  EXPECT_EQ(view.Write("x", 1), 0);
}

TEST(FileStream, OpenAndCreateFailuresHaveTheirOwnClasses) {
  test::TempDir dir;
  EXPECT_THROW(FileStream(dir / "missing", FileMode::kOpenRead), FileOpenError);
  EXPECT_THROW(FileStream(dir.Path(), FileMode::kOpenRead), FileOpenError);
  EXPECT_THROW(FileStream(dir / "no/such/folder/file", FileMode::kCreate), FileCreateError);
}

TEST(Assert, RaisesTheFixedTextAndRecordsWhere) {
  try {
    Assert(false, "TAbLogger.Read: loggers are write-only, no reading allowed");
    FAIL();
  } catch (const AssertionFailure& e) {
    EXPECT_STREQ(e.what(), "TAbLogger.Read: loggers are write-only, no reading allowed");
    EXPECT_NE(std::string(e.File()).find("stream_test.cpp"), std::string::npos);
    EXPECT_GT(e.Line(), 0u);
  }
  EXPECT_NO_THROW(Assert(true, "never"));
}

}  // namespace
}  // namespace kovlin
