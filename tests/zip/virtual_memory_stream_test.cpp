/*
 * Tests a stream that keeps its pages in memory up to kMemoryLimit and sends the least recently
 * used ones to a swap file once more are needed. Each test writes bytes from Pattern, reads them
 * back whole or in parts, and checks the page count, swap size and swap file name that the stream
 * reports. The fixture points the swap folder at a fresh temporary folder before every test, so
 * any swap file shows up there. Tests that need their own folder, or none, build the stream
 * themselves.
 */
#include "zip/virtual_memory_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "platform/file_system.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kPage = TAbVirtualMemoryStream::kPageSize;
constexpr std::int64_t kLimit = TAbVirtualMemoryStream::kMemoryLimit;

// Bytes that differ from page to page and within a page, so a page read from the wrong place
// shows.
Bytes Pattern(std::int64_t from, std::int64_t count) {
  Bytes bytes(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t at = from + i;
    // Each byte is the low eight bits of 7*at plus the page number: offset 3 gives 21. The page
    // term keeps equal in-page offsets of neighbouring pages apart, even where 7*kPage wraps to a
    // multiple of 256.
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(at * 7 + at / kPage);
  }
  return bytes;
}

// Rewinds to 0 and asks for Size() bytes in one Read, so a short read fails the test; the position
// is left at the end.
Bytes ReadAll(TAbVirtualMemoryStream& stream) {
  Bytes bytes(static_cast<std::size_t>(stream.Size()));
  stream.SetPosition(0);
  EXPECT_EQ(stream.Read(bytes.data(), static_cast<std::int64_t>(bytes.size())),
            static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

class VirtualMemoryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { stream_.SetSwapFolder(dir_.Path()); }
  test::TempDir dir_;
  TAbVirtualMemoryStream stream_;
};

TEST_F(VirtualMemoryStreamTest, BehavesLikeAMemoryStreamBelowTheLimit) {
  const Bytes data = Pattern(0, 3 * kPage + 17);
  EXPECT_EQ(stream_.Write(data.data(), static_cast<std::int64_t>(data.size())),
            static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(stream_.Size(), static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(ReadAll(stream_), data);

  // Reads the last 2 bytes of page 0 and the first 3 of page 1, so the position ends at kPage + 3.
  stream_.SetPosition(kPage - 2);  // across a page boundary
  Bytes part(5);
  EXPECT_EQ(stream_.Read(part.data(), 5), 5);
  EXPECT_EQ(part, Pattern(kPage - 2, 5));
  EXPECT_EQ(stream_.Position(), kPage + 3);
  EXPECT_EQ(stream_.SwapFileName(), "");
  // 3*kPage + 17 bytes take 4 pages, all in memory, and no swap file is made below the limit.
  EXPECT_EQ(stream_.PagesInMemory(), 4);
}

TEST_F(VirtualMemoryStreamTest, OneByteOverTheLimitSwapsTheFirstPageOnly) {
  // kLimit + 1 bytes need one page more than memory holds, so only page 0, the least recently
  // used, goes out and the swap file holds one page.
  const Bytes data = Pattern(0, kLimit + 1);
  stream_.WriteBuffer(data.data(), kLimit + 1);
  EXPECT_EQ(stream_.PagesInMemory(), TAbVirtualMemoryStream::kMaxPages);
  ASSERT_NE(stream_.SwapFileName(), "");
  EXPECT_EQ(FolderPartOf(stream_.SwapFileName()), dir_.Path() + "/");
  EXPECT_EQ(NamePartOf(stream_.SwapFileName()).rfind("VMS", 0), 0u);
  EXPECT_EQ(stream_.SwapSize(), kPage);
  EXPECT_EQ(ReadAll(stream_), data);
}

TEST_F(VirtualMemoryStreamTest, ALowerLimitSpillsEarlier) {
  stream_.WriteBuffer(Pattern(0, 10 * kPage).data(), 10 * kPage);
  // Lowering the limit to 3 pages sends 7 of the 10 pages out at once; the 5 pages written
  // afterwards still leave only 3 in memory.
  stream_.LimitMemory(static_cast<std::uint32_t>(3 * kPage));
  EXPECT_EQ(stream_.PagesInMemory(), 3);
  EXPECT_EQ(stream_.SwapSize(), 7 * kPage);
  const Bytes data = Pattern(10 * kPage, 5 * kPage);
  stream_.WriteBuffer(data.data(), 5 * kPage);
  EXPECT_EQ(stream_.PagesInMemory(), 3);
  EXPECT_EQ(ReadAll(stream_), Pattern(0, 15 * kPage));
}

TEST_F(VirtualMemoryStreamTest, ManyTimesTheLimitRoundTripsAndTheSwapFileHasNoName) {
  std::string swap_name;
  {
    TAbVirtualMemoryStream stream;
    stream.SetSwapFolder(dir_.Path());
    const Bytes data = Pattern(0, 3 * kLimit + 12345);
    // In odd-sized pieces, so writes straddle page boundaries.
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(data.size()); at += 10007) {
      const std::int64_t n =
          std::min<std::int64_t>(10007, static_cast<std::int64_t>(data.size()) - at);
      stream.WriteBuffer(data.data() + at, n);
    }
    EXPECT_EQ(ReadAll(stream), data);
    // Backwards, page by page: every read brings a page back from the swap file.
    for (std::int64_t at = stream.Size() - kPage; at >= 0; at -= 5 * kPage) {
      Bytes page(static_cast<std::size_t>(kPage));
      stream.SetPosition(at);
      stream.ReadBuffer(page.data(), kPage);
      ASSERT_EQ(page, Pattern(at, kPage)) << "at " << at;
    }
    // In use, but already without a name: nothing can be left behind, whatever ends the process.
    swap_name = stream.SwapFileName();
    EXPECT_NE(swap_name, "");
    EXPECT_TRUE(test::FolderListing(dir_.Path()).empty());
  }
  // Once the stream is destroyed, nothing exists under the name it reported.
  EXPECT_FALSE(PathExists(swap_name));
}

TEST_F(VirtualMemoryStreamTest, TheLeastRecentlyUsedPageGivesWay) {
  const Bytes data = Pattern(0, kLimit);
  stream_.WriteBuffer(data.data(), kLimit);
  EXPECT_EQ(stream_.SwapFileName(), "");  // exactly the limit fits
  std::uint8_t byte = 0;
  stream_.SetPosition(0);
  // Reading page 0 makes it the most recently used page, so the one-byte write past the end must
  // evict page 1 instead.
  stream_.ReadBuffer(&byte, 1);  // page 0 is now the most recently used...
  stream_.Seek(0, soEnd);
  stream_.WriteBuffer(&byte, 1);  // ...so page 1 goes to the swap file
  // One evicted page gives a swap size of 2*kPage, just as pages 0 to 6 gave 7*kPage above; both
  // fit each page being kept at its own stream offset in the swap file.
  EXPECT_EQ(stream_.SwapSize(), 2 * kPage);
  stream_.SetPosition(kPage);
  Bytes page(static_cast<std::size_t>(kPage));
  stream_.ReadBuffer(page.data(), kPage);
  EXPECT_EQ(page, Pattern(kPage, kPage));
}

TEST_F(VirtualMemoryStreamTest, PagesNeverWrittenAreNeverSwapped) {
  // Growing the size without writing reads back as zeros, and even three times the limit needs no
  // swap file because those pages never held data.
  stream_.SetSize(3 * kLimit);
  const Bytes all = ReadAll(stream_);
  EXPECT_EQ(all, Bytes(static_cast<std::size_t>(3 * kLimit), 0));
  EXPECT_EQ(stream_.SwapFileName(), "");
}

TEST_F(VirtualMemoryStreamTest, AGapPastTheEndReadsAsZeros) {
  const Bytes head = Pattern(0, 10);
  stream_.WriteBuffer(head.data(), 10);
  // Seeking 100 past the end is allowed; the write there grows the stream, and the 100-byte gap
  // reads as zeros.
  EXPECT_EQ(stream_.Seek(100, soEnd), 110);
  const std::uint8_t one = 0xAB;
  stream_.WriteBuffer(&one, 1);
  EXPECT_EQ(stream_.Size(), 111);
  Bytes expected = head;
  expected.resize(110, 0);
  expected.push_back(0xAB);
  EXPECT_EQ(ReadAll(stream_), expected);
}

TEST_F(VirtualMemoryStreamTest, ReadingAtOrPastTheEndOrBeforeTheStartGivesNothing) {
  const Bytes data = Pattern(0, 50);
  stream_.WriteBuffer(data.data(), 50);
  std::uint8_t buffer[10];
  EXPECT_EQ(stream_.Read(buffer, 10), 0);  // at the end
  stream_.SetPosition(1000);
  EXPECT_EQ(stream_.Read(buffer, 10), 0);
  stream_.SetPosition(45);
  EXPECT_EQ(stream_.Read(buffer, 10), 5);
  // The position may go negative (-10); there, reads and writes move no bytes and the size stays
  // 50.
  EXPECT_EQ(stream_.Seek(-60, soCurrent), -10);
  EXPECT_EQ(stream_.Read(buffer, 10), 0);
  EXPECT_EQ(stream_.Write(buffer, 10), 0);
  EXPECT_EQ(stream_.Size(), 50);
}

TEST_F(VirtualMemoryStreamTest, SeekOrigins) {
  const Bytes data = Pattern(0, 100);
  stream_.WriteBuffer(data.data(), 100);
  EXPECT_EQ(stream_.Seek(10, soBeginning), 10);
  EXPECT_EQ(stream_.Seek(5, soCurrent), 15);
  EXPECT_EQ(stream_.Seek(-1, soEnd), 99);
  EXPECT_EQ(stream_.Seek(1000, soEnd), 1100);  // no bound applies
  try {
    // Origin 3 is outside the three known origins; the throw leaves the position at 1100, as the
    // check below shows.
    stream_.Seek(0, static_cast<SeekOrigin>(3));
    FAIL() << "no exception";
  } catch (const EAbVMSInvalidOrigin& error) {
    EXPECT_STREQ(error.what(), "VMS: invalid origin 3, should be 0, 1, 2");
    EXPECT_EQ(error.ErrorCode(), AbVmsInvalidOrigin);
  }
  EXPECT_EQ(stream_.Position(), 1100);
}

TEST_F(VirtualMemoryStreamTest, ShrinkingMovesThePositionAndGrowingShowsZeros) {
  const Bytes data = Pattern(0, 2 * kLimit);  // half of it in the swap file
  stream_.WriteBuffer(data.data(), 2 * kLimit);
  // Shrinking below the position moves it to the new end, and the swap file shrinks with the
  // stream.
  stream_.SetSize(5000);
  EXPECT_EQ(stream_.Position(), 5000);
  EXPECT_EQ(stream_.Size(), 5000);
  EXPECT_EQ(stream_.SwapSize(), 2 * kPage);
  stream_.SetSize(3 * kLimit);
  const Bytes all = ReadAll(stream_);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(3 * kLimit));
  EXPECT_TRUE(std::equal(all.begin(), all.begin() + 5000, data.begin()));
  EXPECT_EQ(std::count(all.begin() + 5000, all.end(), 0), 3 * kLimit - 5000);

  stream_.SetSize(0);
  EXPECT_EQ(stream_.Position(), 0);
  stream_.Seek(10, soBeginning);
  const std::uint8_t one = 1;
  // After SetSize(0), a write at offset 10 fills the ten bytes before it with zeros.
  stream_.WriteBuffer(&one, 1);
  EXPECT_EQ(ReadAll(stream_), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(VirtualMemoryStreamSwapTest, AMissingSwapFolderMeansTheTemporaryFolder) {
  test::TempDir tmp;
  // TMPDIR points at a folder the test owns, so the fallback used for a missing swap folder can be
  // seen.
  test::ScopedEnv tmpdir("TMPDIR", tmp.Path().c_str());
  TAbVirtualMemoryStream stream;
  stream.SetSwapFolder(tmp / "does-not-exist");
  const Bytes data = Pattern(0, kLimit + kPage);
  stream.WriteBuffer(data.data(), kLimit + kPage);
  EXPECT_EQ(FolderPartOf(stream.SwapFileName()), tmp.Path() + "/");
  EXPECT_EQ(ReadAll(stream), data);
}

TEST(VirtualMemoryStreamSwapTest, ASwapFileThatCannotBeCreatedFailsAndLosesNothing) {
  TAbVirtualMemoryStream stream;
  // The overflowing write must throw EAbVMSErrorOpenSwap with the name pattern it tried, while the
  // stream keeps its size and every byte already written.
  stream.SetSwapFolder("/proc");  // exists, but takes no files, even from root
  const Bytes data = Pattern(0, kLimit);
  stream.WriteBuffer(data.data(), kLimit);
  const std::uint8_t one = 1;
  try {
    stream.WriteBuffer(&one, 1);
    FAIL() << "no exception";
  } catch (const EAbVMSErrorOpenSwap& error) {
    EXPECT_EQ(std::string(error.what()), "VMS: Cannot open swap file /proc/VMS*.tmp");
    EXPECT_EQ(error.ErrorCode(), AbVmsOpenSwap);
  }
  EXPECT_EQ(stream.Size(), kLimit);
  EXPECT_EQ(ReadAll(stream), data);
}

}  // namespace
}  // namespace kovlin
