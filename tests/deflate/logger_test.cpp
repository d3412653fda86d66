#include "deflate/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::ReadFile;
using test::TempDir;

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::string AsText(const std::vector<std::uint8_t>& bytes, std::size_t size) {
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// A destination with limited room (a disk that fills up). The logger owns the stream; what it was
// offered and what it kept live in a record the test holds.
struct FileRecord {
  std::int64_t room;
  std::vector<std::int64_t> offered;
  std::string contents;
};

class FillingStream : public Stream {
 public:
  explicit FillingStream(FileRecord& record) : record_(record) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    record_.offered.push_back(count);
    const std::int64_t taken = std::min(count, record_.room);
    record_.room -= taken;
    record_.contents.append(static_cast<const char*>(buffer), static_cast<std::size_t>(taken));
    return taken;
  }
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t, SeekOrigin) override {
    return static_cast<std::int64_t>(record_.contents.size());
  }

 private:
  FileRecord& record_;
};

std::string AssertionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const AssertionFailure& failure) {
    return failure.Message();
  }
  return "(no assertion failure)";
}

TEST(TAbLogger, EmptyFileNameIsAPreconditionFailure) {
  EXPECT_EQ(AssertionText([] { TAbLogger logger(""); }),
            "TAbLogger.Create: a filename must be provided for the logger");
}

TEST(TAbLogger, TenThousandBytesLeaveTheLast1808Buffered) {
  TempDir dir;
  const std::string path = dir / "log.txt";
  const std::vector<std::uint8_t> data = Pattern(10000);
  {
    TAbLogger logger(path);
    EXPECT_EQ(logger.Write(data.data(), 10000), 10000);
    EXPECT_EQ(ReadFile(path), AsText(data, 8192));  // two full buffers handed over
    EXPECT_EQ(logger.Seek(0, soEnd), 10000);        // the logical length counts the buffer
    EXPECT_EQ(logger.Position(), 10000);
  }
  EXPECT_EQ(ReadFile(path), AsText(data, 10000));  // destroying hands over the rest
}

TEST(TAbLogger, AFullBufferIsHandedOverOnlyByTheNextWrite) {
  TempDir dir;
  const std::string path = dir / "log.txt";
  TAbLogger logger(path);
  const std::vector<std::uint8_t> data = Pattern(4097);
  EXPECT_EQ(logger.Write(data.data(), 4096), 4096);
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(logger.Write(data.data() + 4096, 1), 1);
  EXPECT_EQ(ReadFile(path), AsText(data, 4096));
}

TEST(TAbLogger, CreatingTruncatesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.WriteFile("log.txt", "old content that is longer");
  {
    TAbLogger logger(path);
    logger.WriteLine("new");
  }
  EXPECT_EQ(ReadFile(path), "new\r\n");
}

TEST(TAbLogger, LineEndings) {
  TempDir dir;
  const std::string path = dir / "log.txt";
  {
    TAbLogger logger(path);
    EXPECT_EQ(logger.LineEnding(), leCrLf);
    logger.WriteLine("DEFLATING STREAM...");
    logger.WriteLine("");
    logger.SetLineEnding(leLf);
    logger.WriteLine("one");
    logger.WriteLine("");
  }
  EXPECT_EQ(ReadFile(path), "DEFLATING STREAM...\r\n\r\none\n\n");
}

TEST(TAbLogger, ReadingAndSeekingArePreconditionFailures) {
  TempDir dir;
  TAbLogger logger(dir / "log.txt");
  logger.WriteLine("abc");
  char buffer[4];
  EXPECT_EQ(AssertionText([&] { logger.Read(buffer, 4); }),
            "TAbLogger.Read: loggers are write-only, no reading allowed");

  struct SeekCase {
    std::int64_t offset;
    SeekOrigin origin;
  };
  for (const SeekCase& c :
       {SeekCase{0, soBeginning}, SeekCase{5, soBeginning}, SeekCase{1, soCurrent},
        SeekCase{-1, soEnd}, SeekCase{0, static_cast<SeekOrigin>(7)}}) {
    EXPECT_EQ(AssertionText([&] { logger.Seek(c.offset, c.origin); }),
              "TAbLogger.Seek: loggers are write-only, no seeking allowed")
        << c.offset << " from " << c.origin;
  }
  EXPECT_EQ(logger.Seek(0, soCurrent), 5);
  EXPECT_EQ(logger.Seek(0, soEnd), 5);
}

// When the file takes only part of a buffer, the rest stays buffered and the write ends,
// reporting what was accepted so far.
TEST(TAbLogger, AFileThatFillsUpEndsTheWrite) {
  FileRecord file{5000, {}, ""};
  TAbLogger logger(std::make_unique<FillingStream>(file));
  const std::vector<std::uint8_t> data = Pattern(10000);

  EXPECT_EQ(logger.Write(data.data(), 10000), 8192);
  EXPECT_EQ(file.offered, (std::vector<std::int64_t>{4096, 4096}));
  EXPECT_EQ(file.contents, AsText(data, 5000));
  EXPECT_EQ(logger.Seek(0, soEnd), 8192);  // 5000 in the file, 3192 still buffered

  // The buffer is not full, so the next write first fills it, then the flush fails again.
  EXPECT_EQ(logger.Write(data.data() + 8192, 1808), 904);
  EXPECT_EQ(file.offered.back(), 4096);
  // Now it is full: the flush at the start fails and nothing is accepted.
  EXPECT_EQ(logger.Write(data.data(), 1), 0);
  EXPECT_EQ(logger.Seek(0, soEnd), 5000 + 4096);
}

// The bytes a partial flush leaves behind move to the front of the buffer and are offered first,
// in order, once there is room again.
TEST(TAbLogger, ThePartOfABufferTheFileRefusedComesNext) {
  FileRecord file{4100, {}, ""};
  const std::vector<std::uint8_t> data = Pattern(9000);
  {
    TAbLogger logger(std::make_unique<FillingStream>(file));
    EXPECT_EQ(logger.Write(data.data(), 9000), 8192);  // the second flush kept only 4 bytes
    file.room = 100000;
  }
  EXPECT_EQ(file.offered, (std::vector<std::int64_t>{4096, 4096, 4092}));
  EXPECT_EQ(file.contents, AsText(data, 8192));
}

}  // namespace
}  // namespace kovlin
