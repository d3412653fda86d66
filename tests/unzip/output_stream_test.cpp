/*
 * Wraps a target stream so that unzip output passes through it, and these tests check what the
 * wrapper keeps on the way. It keeps a CRC-32 of every byte handed to it, and it counts only the
 * bytes the target accepted. Given an expected size, it reports each new whole percentage to a
 * callback. The callback's abort flag raises EAbUserAbort once that write's bytes are already in
 * the target and the CRC. Reads raise, and seeks go to the target.
 */
#include "unzip/output_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/errors.h"
#include "platform/stream.h"
#include "tests/unzip/zip_builder.h"

namespace kovlin {
namespace {

using test::Crc32Of;
using test::SampleText;

std::string Contents(const MemoryStream& stream) {
  return std::string(stream.Data().begin(), stream.Data().end());
}

// The pieces are 777 bytes, so 10000 bytes make 12 full pieces and a last piece of 676, which the
// min trims.
TEST(TAbUnzipOutputStream, PassesTheBytesOnAndCountsTheirCrc) {
  const std::string text = SampleText(10000);
  MemoryStream target;
  TAbUnzipOutputStream output(target);
  EXPECT_EQ(output.Crc32(), 0u);  // nothing written
  for (std::size_t at = 0; at < text.size(); at += 777) {
    const auto piece = static_cast<std::int64_t>(std::min<std::size_t>(777, text.size() - at));
    EXPECT_EQ(output.Write(text.data() + at, piece), piece);
  }
  EXPECT_EQ(Contents(target), text);
  EXPECT_EQ(output.Crc32(), Crc32Of(text));
  EXPECT_EQ(output.BytesWritten(), 10000);
}

// Half passes on only count / 2 bytes, so a write of 8 lands 4, and Write and BytesWritten both
// give 4. The CRC still covers all eight bytes handed in.
TEST(TAbUnzipOutputStream, CountsTheCrcOfEverythingButOnlyTheBytesTheTargetTook) {
  struct Half : MemoryStream {
    std::int64_t Write(const void* buffer, std::int64_t count) override {
      return MemoryStream::Write(buffer, count / 2);
    }
  } target;
  TAbUnzipOutputStream output(target);
  EXPECT_EQ(output.Write("abcdefgh", 8), 4);
  EXPECT_EQ(output.BytesWritten(), 4);
  EXPECT_EQ(output.Crc32(), Crc32Of("abcdefgh"));
}

// With 1000 bytes expected, each 10-byte write adds exactly one percent, so the 100 writes report
// 1 through 100, one value each.
TEST(TAbUnzipOutputStream, ReportsEachNewPercentageOnce) {
  MemoryStream target;
  TAbUnzipOutputStream output(target);
  output.SetExpectedSize(1000);
  std::vector<int> reported;
  output.SetOnProgress([&](std::uint8_t progress, bool&) { reported.push_back(progress); });
  const std::string piece(10, 'x');
  for (int i = 0; i < 100; ++i) output.Write(piece.data(), 10);
  ASSERT_EQ(reported.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(reported[static_cast<std::size_t>(i)], i + 1);
  // Past the expected size the percentage stays at 100 and is not reported again.
  output.Write(piece.data(), 10);
  EXPECT_EQ(reported.size(), 100u);
}

// The callback would abort at once, so a zero count of calls shows that no progress is reported
// and no abort can happen.
TEST(TAbUnzipOutputStream, AnExpectedSizeOfZeroReportsNothingAndNeverAborts) {
  MemoryStream target;
  TAbUnzipOutputStream output(target);
  int calls = 0;
  output.SetOnProgress([&](std::uint8_t, bool& abort) {
    ++calls;
    abort = true;
  });
  EXPECT_EQ(output.Write("abc", 3), 3);
  EXPECT_EQ(calls, 0);
}

// The first 40 bytes reach 40 percent, where the callback leaves abort false. The next 20 reach 60
// percent, which sets abort, and the raise comes only after those 20 bytes are stored.
TEST(TAbUnzipOutputStream, AnAbortRaisesAfterTheBytesReachedTheTargetAndTheCrc) {
  MemoryStream target;
  TAbUnzipOutputStream output(target);
  output.SetExpectedSize(100);
  output.SetOnProgress([](std::uint8_t progress, bool& abort) { abort = progress >= 50; });
  const std::string text = SampleText(100);
  output.Write(text.data(), 40);
  try {
    output.Write(text.data() + 40, 20);
    FAIL() << "the abort must raise";
  } catch (const EAbUserAbort& error) {
    EXPECT_STREQ(error.what(), "Process aborted by user");
  }
  EXPECT_EQ(Contents(target), text.substr(0, 60));
  EXPECT_EQ(output.Crc32(), Crc32Of(text.substr(0, 60)));
}

TEST(TAbUnzipOutputStream, RefusesToReadAndSeeksTheTarget) {
  MemoryStream target;
  TAbUnzipOutputStream output(target);
  output.Write("abcdef", 6);
  EXPECT_EQ(output.Seek(2, soBeginning), 2);
  EXPECT_EQ(target.Position(), 2);
  char buffer[4];
  try {
    output.Read(buffer, 4);
    FAIL() << "a read must raise";
  } catch (const EAbException& error) {
    EXPECT_STREQ(error.what(), "TAbUnzipOutputStream.Read not supported");
  }
}

}  // namespace
}  // namespace kovlin
