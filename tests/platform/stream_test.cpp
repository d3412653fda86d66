#include "platform/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/read_ahead_stream.h"
#include "platform/write_behind_stream.h"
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

// A file that takes no more bytes says why, and which file: the user must know the disk is
// full, not only that a write failed.
TEST(FileStream, AFailedWriteNamesTheFileAndTheReason) {
  FileStream full("/dev/full", FileMode::kOpenWrite);
  const char bytes[] = "abc";
  try {
    full.WriteBuffer(bytes, 3);
    FAIL() << "a write to a full device must raise";
  } catch (const IoError& error) {
    EXPECT_EQ(error.ErrorNumber(), ENOSPC);
    EXPECT_EQ(std::string(error.what()), "Cannot write \"/dev/full\": No space left on device");
  }
  // A stream that writes through to it passes the cause on.
  WriteBehindStream behind(full, 16);
  EXPECT_THROW(
      {
        behind.WriteBuffer(bytes, 3);
        behind.Flush();
      },
      IoError);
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

// The stream keeps its own position and names it in every read and write: after every kind of
// move, short reads, refused seeks and truncation, the bytes land where the position says, as
// another descriptor on the same file sees them.
TEST(FileStream, ReadsAndWritesLandAtItsPosition) {
  test::TempDir dir;
  const std::string name = dir / "data.bin";
  FileStream stream(name, FileMode::kCreate);
  const auto marks = [&stream, &name](std::int64_t expected, char mark) {
    EXPECT_EQ(stream.Position(), expected);
    stream.WriteBuffer(&mark, 1);
    const std::string content = test::ReadFile(name);
    ASSERT_GT(content.size(), static_cast<std::size_t>(expected));
    EXPECT_EQ(content[static_cast<std::size_t>(expected)], mark);
    EXPECT_EQ(stream.Seek(-1, soCurrent), expected);
  };
  stream.WriteBuffer("0123456789", 10);
  EXPECT_EQ(stream.Seek(-4, soCurrent), 6);
  marks(6, 'a');
  char buffer[16];
  EXPECT_EQ(stream.Read(buffer, 16), 4);  // short: the end of the file
  EXPECT_EQ(std::string(buffer, 4), "a789");
  EXPECT_EQ(stream.Seek(-1, soBeginning), -1);  // refused: the position stays
  EXPECT_EQ(stream.Position(), 10);
  EXPECT_EQ(stream.Seek(-3, soEnd), 7);
  marks(7, 'b');
  stream.SetSize(5);
  EXPECT_EQ(stream.Position(), 5);  // truncated under the position: it moves to the end
  EXPECT_EQ(stream.Seek(2, soBeginning), 2);
  marks(2, 'c');
  EXPECT_EQ(stream.Seek(8, soBeginning), 8);  // past the end: a write there leaves a hole
  marks(8, 'd');
  EXPECT_EQ(test::ReadFile(name), std::string("01c34\0\0\0d", 9));

  // A descriptor taken over goes on from its own offset.
  const int fd = ::open(name.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
  FileStream adopted(fd, name);
  EXPECT_EQ(adopted.Position(), 3);
  EXPECT_EQ(adopted.Read(buffer, 1), 1);
  EXPECT_EQ(buffer[0], '3');
  EXPECT_EQ(adopted.Position(), 4);
}

// A pipe cannot seek: it is read and written in order.
TEST(FileStream, ReadsAndWritesAPipeInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FileStream reader(fds[0], "pipe");
  FileStream writer(fds[1], "pipe");
  writer.WriteBuffer("abc", 3);
  char buffer[3];
  reader.ReadBuffer(buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(reader.Seek(0, soBeginning), -1);
}

// The read-ahead view gives what the stream itself gives, read for read, whatever mix of
// seeks (from each origin, past the end, negative) and reads (smaller and larger than a piece).
TEST(ReadAheadStream, ReadsAndSeeksAsTheStreamItself) {
  std::vector<std::uint8_t> data(5000);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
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

// The write-behind view leaves the target as direct writes would, whatever mix of writes
// (smaller and larger than its buffer), seeks from each origin and truncations, once flushed.
TEST(WriteBehindStream, LeavesTheTargetAsDirectWritesWould) {
  MemoryStream direct;
  MemoryStream target;
  direct.WriteBuffer("head", 4);
  target.WriteBuffer("head", 4);
  WriteBehindStream view(target, 256);
  std::uint32_t state = 777;
  const auto next = [&state](std::uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  for (int step = 0; step < 3000; ++step) {
    const std::uint32_t what = next(20);
    if (what == 0) {
      const auto to = static_cast<std::int64_t>(next(2000));
      const auto origin = static_cast<SeekOrigin>(next(3));
      const std::int64_t from = origin == soBeginning ? 0
                                : origin == soCurrent ? direct.Position()
                                                      : direct.Size();
      ASSERT_EQ(view.Seek(to - from, origin), direct.Seek(to - from, origin)) << step;
    } else if (what == 1) {
      const auto size = static_cast<std::int64_t>(next(2000));
      direct.SetSize(size);
      view.SetSize(size);
    } else {
      const std::int64_t count = next(6) == 0 ? next(700) : next(30);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) + 1);
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(next(256));
      direct.WriteBuffer(bytes.data(), count);
      view.WriteBuffer(bytes.data(), count);
    }
    ASSERT_EQ(view.Position(), direct.Position()) << step;
  }
  view.Flush();
  EXPECT_EQ(target.Data(), direct.Data());
  EXPECT_EQ(target.Position(), direct.Position());
}

// A stream that takes a given number of bytes and then refuses every write.
class FillingStream : public MemoryStream {
 public:
  explicit FillingStream(std::int64_t room) : room_(room) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    const std::int64_t n = std::min(count, room_);
    room_ -= n;
    return MemoryStream::Write(buffer, n);
  }

 private:
  std::int64_t room_;
};

// Once the target refused kept bytes, they are missing from what came before the failing call:
// the view fails every later call too, so that no writer rolls back to a place before the
// failure and goes on as if the bytes were there.
TEST(WriteBehindStream, AFailedTransferBreaksTheView) {
  FillingStream target(100);
  WriteBehindStream view(target, 64);
  view.WriteBuffer(std::string(60, 'a').data(), 60);  // kept
  EXPECT_THROW(view.WriteBuffer(std::string(80, 'b').data(), 80), StreamError);
  EXPECT_THROW(view.SetSize(0), StreamError);
  EXPECT_THROW(view.Seek(0, soBeginning), StreamError);
  EXPECT_THROW(view.WriteBuffer("c", 1), StreamError);
  EXPECT_THROW(view.Flush(), StreamError);
}

// A copy from one file to another (inside the kernel where it can) reads from the source's
// position and writes at the destination's, moves both, and a source that ends too soon raises
// once what there was has been copied. Through a write-behind view, small copies are kept and
// large ones pass on, in order.
TEST(FileStream, CopiesFromAnotherFileAtBothPositions) {
  test::TempDir dir;
  std::string bytes(300000, '\0');
  std::uint32_t state = 99;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  dir.WriteFile("source.bin", bytes);
  FileStream source(dir / "source.bin", FileMode::kOpenRead);
  {
    FileStream destination(dir / "copy.bin", FileMode::kCreate);
    destination.WriteBuffer("head", 4);
    source.SetPosition(1000);
    EXPECT_EQ(destination.CopyFrom(source, 200000), 200000);
    EXPECT_EQ(source.Position(), 201000);
    EXPECT_EQ(destination.Position(), 200004);
    EXPECT_THROW(destination.CopyFrom(source, 100000), StreamError);  // 99,000 are left
    EXPECT_EQ(source.Position(), 300000);
  }
  EXPECT_EQ(test::ReadFile(dir / "copy.bin"), "head" + bytes.substr(1000, 299000));

  {
    FileStream destination(dir / "viewed.bin", FileMode::kCreate);
    WriteBehindStream view(destination, 4096);
    source.SetPosition(0);
    std::int64_t copied = 0;
    for (const std::int64_t count : {10, 5000, 3, 4096, 100, 4000, 20000, 1}) {
      view.WriteBuffer("|", 1);
      EXPECT_EQ(view.CopyFrom(source, count), count);
      copied += count;
    }
    view.Flush();
    EXPECT_EQ(destination.Position(), copied + 8);
  }
  std::string expected;
  std::size_t at = 0;
  for (const std::size_t count : {10, 5000, 3, 4096, 100, 4000, 20000, 1}) {
    expected += "|" + bytes.substr(at, count);
    at += count;
  }
  EXPECT_EQ(test::ReadFile(dir / "viewed.bin"), expected);
}

}  // namespace
}  // namespace kovlin
