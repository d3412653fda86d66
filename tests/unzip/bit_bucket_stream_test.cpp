/*
 * Tests for TAbBitBucketStream, a stream that keeps the most recent bytes written in a ring. They
 * cover the ring size it picks from a requested size, seeking and reading back over the last
 * ring-full, and the exceptions, with their texts, for reading too much, seeking outside the ring
 * and an unknown origin. Each test writes first, then seeks and reads against the same sample
 * text.
 */
#include "unzip/bit_bucket_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/errors.h"
#include "tests/unzip/zip_builder.h"

namespace kovlin {
namespace {

using test::SampleText;

// Read may return fewer bytes than asked, so the string shrinks to the count returned.
std::string ReadString(Stream& stream, std::int64_t count) {
  std::string out(static_cast<std::size_t>(count), '\0');
  out.resize(static_cast<std::size_t>(stream.Read(out.data(), count)));
  return out;
}

TEST(TAbBitBucketStream, RingSizeIsOneOfThreeSizesPlusSlack) {
  // The three sizes are 4096, 8192 and 32768, each plus 1024 of slack; any other request, 0
  // included, gets 32768 + 1024 = 33792.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {1000, 33792}, {4096, 5120}, {8192, 9216}, {32768, 33792}, {0, 33792}, {65536, 33792},
  };
  for (const auto& [requested, ring] : cases) {
    EXPECT_EQ(TAbBitBucketStream(requested).RingSize(), ring) << requested;
  }
  EXPECT_EQ(TAbBitBucketStream().RingSize(), 33792);
}

TEST(TAbBitBucketStream, KeepsTheLastRingFullReadable) {
  const std::string data = SampleText(50000);
  for (std::size_t piece : {1000u, 50000u}) {  // many writes, or one larger than the ring
    TAbBitBucketStream bucket;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      EXPECT_EQ(bucket.Write(data.data() + at, static_cast<std::int64_t>(piece)),
                static_cast<std::int64_t>(piece));
    }
    EXPECT_EQ(bucket.Position(), 50000);
    EXPECT_EQ(bucket.Seek(0, soEnd), 50000);
    // Only 33791 bytes stay readable, one fewer than the ring size, so after 50000 bytes the
    // earliest position is 50000 - 33791 = 16209, and 16208 is refused.
    EXPECT_EQ(bucket.Seek(16209, soBeginning), 16209);
    EXPECT_EQ(ReadString(bucket, 33791), data.substr(16209)) << "pieces of " << piece;
    EXPECT_THROW(bucket.Seek(16208, soBeginning), EAbBBSSeekOutsideBuffer);
    EXPECT_EQ(bucket.Seek(-100, soEnd), 49900);
    EXPECT_EQ(ReadString(bucket, 60), data.substr(49900, 60));
    // Position 49960 after the read, minus 20 gives 49940; the next 60-byte read ends exactly at
    // 50000.
    EXPECT_EQ(bucket.Seek(-20, soCurrent), 49940);
    EXPECT_EQ(ReadString(bucket, 60), data.substr(49940));
  }
}

TEST(TAbBitBucketStream, RefusesToReadMoreThanLiesAfterThePosition) {
  TAbBitBucketStream bucket;
  const std::string data = SampleText(50000);
  bucket.Write(data.data(), 50000);
  // Position 49995 leaves 5 bytes, so the 10-byte read must raise and leave the position
  // unchanged.
  bucket.Seek(-5, soEnd);
  try {
    char buffer[10];
    bucket.Read(buffer, 10);
    FAIL() << "the read must raise";
  } catch (const EAbBBSReadTooManyBytes& error) {
    EXPECT_STREQ(error.what(), "BBS: request to read too many bytes [10]");
    EXPECT_EQ(error.ErrorCode(), AbBbsReadTooManyBytes);
  }
  EXPECT_EQ(bucket.Position(), 49995);
  EXPECT_EQ(ReadString(bucket, 5), data.substr(49995));
}

TEST(TAbBitBucketStream, RefusesPositionsItDoesNotHold) {
  TAbBitBucketStream bucket(4096);
  bucket.Write("0123456789", 10);
  try {
    bucket.Seek(11, soBeginning);
    FAIL() << "past the end";
  } catch (const EAbBBSSeekOutsideBuffer& error) {
    EXPECT_STREQ(error.what(), "BBS: New position is outside the buffer");
  }
  // Before the first byte the ring holds nothing that was written.
  EXPECT_THROW(bucket.Seek(-1, soBeginning), EAbBBSSeekOutsideBuffer);
  // INT64_MAX added to the position 10 overflows int64, and this seek must still be refused.
  EXPECT_THROW(bucket.Seek(INT64_MAX, soCurrent), EAbBBSSeekOutsideBuffer);
  try {
    bucket.Seek(0, static_cast<SeekOrigin>(5));
    FAIL() << "an unknown origin";
  } catch (const EAbBBSInvalidOrigin& error) {
    EXPECT_STREQ(error.what(), "BBS: Invalid Origin value");
  }
  EXPECT_EQ(bucket.Seek(0, soBeginning), 0);
  EXPECT_EQ(ReadString(bucket, 10), "0123456789");
}

TEST(TAbBitBucketStream, WritesAppendWhereverThePositionIs) {
  TAbBitBucketStream bucket(4096);
  bucket.Write("abcdef", 6);
  bucket.Seek(2, soBeginning);
  // The write goes to the end rather than over "cd", so the content becomes "abcdefXY" and the
  // position 8.
  bucket.Write("XY", 2);
  EXPECT_EQ(bucket.Position(), 8);
  bucket.Seek(0, soBeginning);
  EXPECT_EQ(ReadString(bucket, 8), "abcdefXY");
}

}  // namespace
}  // namespace kovlin
