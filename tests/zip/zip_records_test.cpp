// The ZIP records written and read back byte for byte against hand-written bytes, and records
// that end early or carry the wrong signature refused with the engine's errors.
#include "zip/zip_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/stream.h"
#include "tests/support/bytes.h"

namespace kovlin {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Concat;

template <typename Record>
Bytes Saved(const Record& record) {
  MemoryStream stream;
  record.SaveToStream(stream);
  return stream.Data();
}

// The message of what the action raised, with the family it belongs to in front.
std::string Failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAbZipInvalidLFH& e) {
    return std::string("EAbZipInvalidLFH: ") + e.what();
  } catch (const EAbZipFieldTooLong& e) {
    return std::string("EAbZipFieldTooLong: ") + e.what();
  } catch (const EAbZipInvalid& e) {
    return std::string("EAbZipInvalid: ") + e.what();
  } catch (const StreamError& e) {
    return std::string("StreamError: ") + e.what();
  } catch (const AssertionFailure& e) {
    return std::string("AssertionFailure: ") + e.what();
  }
  return "no failure";
}

const std::string kNotZip = "EAbZipInvalid: Invalid file - not a PKZip file";
const std::string kBadLocalHeader = "EAbZipInvalidLFH: Invalid Local File Header entry";
const std::string kReadError = "StreamError: Stream read error";

// A local header for "a/é.txt" (UTF-8) with one extra sub-field.
const Bytes kLocalHeader = Concat({
    {0x50, 0x4B, 0x03, 0x04},              // signature
    {0x14, 0x00},                          // version needed to extract: 20
    {0x08, 0x08},                          // flag: data descriptor, UTF-8
    {0x08, 0x00},                          // method: deflated
    {0x25, 0x6B},                          // time 13:25:10
    {0x8F, 0x5A},                          // date 2025-04-15
    {0x78, 0x56, 0x34, 0x12},              // crc-32
    {0x10, 0x00, 0x00, 0x00},              // compressed size 16
    {0x20, 0x00, 0x00, 0x00},              // uncompressed size 32
    {0x08, 0x00},                          // file name length
    {0x06, 0x00},                          // extra field length
    BytesOf("a/\xC3\xA9.txt"),             // file name
    {0xCA, 0xFE, 0x02, 0x00, 0xAB, 0xCD},  // extra: ID 0xFECA, 2 bytes
});

TEST(TAbZipLocalFileHeader, WritesAndReadsEveryFieldInOrder) {
  TAbZipLocalFileHeader header;
  header.SetVersionNeeded(20);
  header.SetBitFlags(0x0808);
  header.SetMethod(8);
  header.SetLastModFileTime(0x6B25);
  header.SetLastModFileDate(0x5A8F);
  header.SetCrc32(0x12345678);
  header.SetCompressedSize(16);
  header.SetUncompressedSize(32);
  header.SetFileName("a/\xC3\xA9.txt");
  const std::uint8_t extra[] = {0xAB, 0xCD};
  header.ExtraField().Put(0xFECA, extra, 2);
  EXPECT_EQ(Saved(header), kLocalHeader);

  MemoryStream stream(Concat({kLocalHeader, BytesOf("DATA")}));
  TAbZipLocalFileHeader read;
  read.LoadFromStream(stream);
  EXPECT_TRUE(read.IsValid());
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(kLocalHeader.size()));  // at the data
  EXPECT_EQ(Saved(read), kLocalHeader);
  EXPECT_TRUE(read.IsUtf8());
  EXPECT_FALSE(read.IsEncrypted());
  EXPECT_EQ(read.FileName(), "a/\xC3\xA9.txt");
  EXPECT_EQ(read.ExtraField().Count(), 1);
}

// A central header for "dir/" with a comment and an extra sub-field.
const Bytes kCentralHeader = Concat({
    {0x50, 0x4B, 0x01, 0x02},        // signature
    {0x14, 0x0B},                    // version made by: host 11, 2.0
    {0x0A, 0x00},                    // version needed: 10
    {0x01, 0x00},                    // flag: encrypted
    {0x00, 0x00},                    // method: stored
    {0x00, 0x60},                    // time 12:00:00
    {0x21, 0x00},                    // date 1980-01-01
    {0xEF, 0xBE, 0xAD, 0xDE},        // crc-32
    {0x0C, 0x00, 0x00, 0x00},        // compressed size 12
    {0x00, 0x00, 0x00, 0x00},        // uncompressed size 0
    {0x04, 0x00},                    // file name length
    {0x05, 0x00},                    // extra field length
    {0x03, 0x00},                    // file comment length
    {0x02, 0x00},                    // disk number start
    {0x01, 0x00},                    // internal attributes: text
    {0x10, 0x00, 0x00, 0x00},        // external attributes: folder
    {0x00, 0x01, 0x00, 0x00},        // relative offset of local header: 256
    BytesOf("dir/"),                 // file name
    {0x34, 0x12, 0x01, 0x00, 0x7F},  // extra: ID 0x1234, 1 byte
    BytesOf("hey"),                  // file comment
});

TEST(TAbZipDirectoryFileHeader, WritesAndReadsEveryFieldInOrder) {
  TAbZipDirectoryFileHeader header;
  header.SetVersionMadeBy(0x0B14);
  header.SetVersionNeeded(10);
  header.SetBitFlags(0x0001);
  header.SetMethod(0);
  header.SetLastModFileTime(0x6000);
  header.SetLastModFileDate(0x0021);
  header.SetCrc32(0xDEADBEEF);
  header.SetCompressedSize(12);
  header.SetUncompressedSize(0);
  header.SetFileName("dir/");
  const std::uint8_t extra[] = {0x7F};
  header.ExtraField().Put(0x1234, extra, 1);
  header.SetFileComment("hey");
  header.SetDiskNumberStart(2);
  header.SetInternalFileAttributes(1);
  header.SetExternalFileAttributes(0x10);
  header.SetRelativeOffset(256);
  EXPECT_EQ(Saved(header), kCentralHeader);

  MemoryStream stream(Concat({kCentralHeader, kCentralHeader}));
  TAbZipDirectoryFileHeader read;
  read.LoadFromStream(stream);
  EXPECT_EQ(Saved(read), kCentralHeader);
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(kCentralHeader.size()));
  EXPECT_TRUE(read.IsEncrypted());
  EXPECT_EQ(read.FileComment(), "hey");
  EXPECT_EQ(read.RelativeOffset(), 256u);
}

TEST(TAbZipFileHeader, FlagAndMethodOperations) {
  TAbZipLocalFileHeader header;
  header.SetBitFlags(0x0009);
  header.SetUtf8(true);
  EXPECT_EQ(header.BitFlags(), 0x0809);
  header.SetUtf8(false);
  EXPECT_EQ(header.BitFlags(), 0x0009);

  header.SetMethod(0x1FF);  // methods are 0..127
  EXPECT_EQ(header.CompressionMethod(), 0x7F);

  struct Case {
    std::uint8_t method;
    std::uint16_t flag;
    int dictionary;
    int trees;
  };
  for (const Case& c : {Case{6, 0x0000, 1, 2}, Case{6, 0x0002, 2, 2}, Case{6, 0x0004, 1, 3},
                        Case{6, 0x0006, 2, 3}, Case{8, 0x0006, 0, 0}, Case{0, 0x0002, 0, 0}}) {
    header.SetMethod(c.method);
    header.SetBitFlags(c.flag);
    EXPECT_EQ(header.ImplodeDictionary(), c.dictionary) << int{c.method} << " " << c.flag;
    EXPECT_EQ(header.ImplodeTrees(), c.trees) << int{c.method} << " " << c.flag;
  }
}

// Headers cut short or carrying another signature. The signature is judged first; a header with
// the right one that ends before its fixed part, name or comment is complete is refused too,
// and an extra block that ends early is a read error.
TEST(ZipFileHeaders, TruncatedAndLyingHeadersFail) {
  auto cut = [](const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  };
  Bytes wrong_local = kLocalHeader;
  wrong_local[3] = 0x05;
  Bytes wrong_central = kCentralHeader;
  wrong_central[2] = 0x03;
  // The name claims 0xFFFF bytes; the file holds far fewer.
  Bytes long_name = kLocalHeader;
  long_name[26] = 0xFF;
  long_name[27] = 0xFF;

  struct Case {
    const char* what;
    bool central;
    Bytes bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"local: other signature", false, wrong_local, kNotZip},
      {"local: empty", false, {}, kNotZip},
      {"local: inside the signature", false, cut(kLocalHeader, 3), kNotZip},
      {"local: inside the fixed part", false, cut(kLocalHeader, 29), kBadLocalHeader},
      {"local: inside the name", false, cut(kLocalHeader, 33), kReadError},  // extra follows
      {"local: name longer than the file", false, long_name, kReadError},
      {"local: inside the extra block", false, cut(kLocalHeader, 41), kReadError},
      {"central: other signature", true, wrong_central, kNotZip},
      {"central: inside the fixed part", true, cut(kCentralHeader, 45), kNotZip},
      {"central: inside the extra block", true, cut(kCentralHeader, 52), kReadError},
      {"central: inside the comment", true, cut(kCentralHeader, kCentralHeader.size() - 1),
       kNotZip},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    TAbZipLocalFileHeader local;
    TAbZipDirectoryFileHeader central;
    TAbZipFileHeader& header = c.central ? static_cast<TAbZipFileHeader&>(central) : local;
    EXPECT_EQ(Failure([&] { header.LoadFromStream(stream); }), c.expected) << c.what;
  }

  // A name cut short with no extra block to follow is refused on its own account.
  Bytes no_extra = kLocalHeader;
  no_extra[28] = 0;  // extra field length 0
  MemoryStream stream(cut(no_extra, 33));
  TAbZipLocalFileHeader local;
  EXPECT_EQ(Failure([&] { local.LoadFromStream(stream); }), kBadLocalHeader);
}

TEST(ZipFileHeaders, WritingChecksWhatTheStreamTookAndWhatTheFieldsCanCount) {
  struct Short : MemoryStream {
    std::int64_t Write(const void* buffer, std::int64_t count) override {
      return MemoryStream::Write(buffer, count - 1);
    }
  } short_stream;
  TAbZipLocalFileHeader header;
  header.SetFileName("x");
  EXPECT_EQ(Failure([&] { header.SaveToStream(short_stream); }), "StreamError: Stream write error");

  // One byte over what a 16-bit length counts, in each variable part of each record: an
  // engine error (outside input reaches these), and nothing half-written.
  const std::string too_long(0x10000, 'n');
  const std::vector<std::uint8_t> half(0x8000, 0xEE);
  const std::function<void(Stream&)> writes[] = {
      [&](Stream& out) {
        TAbZipLocalFileHeader local;
        local.SetFileName(too_long);
        local.SaveToStream(out);
      },
      [&](Stream& out) {
        TAbZipLocalFileHeader local;
        local.ExtraField().Put(0x6666, half.data(), static_cast<std::uint16_t>(half.size()));
        local.ExtraField().Put(0x7777, half.data(), static_cast<std::uint16_t>(half.size()));
        local.SaveToStream(out);
      },
      [&](Stream& out) {
        TAbZipDirectoryFileHeader central;
        central.SetFileName(too_long);
        central.SaveToStream(out);
      },
      [&](Stream& out) {
        TAbZipDirectoryFileHeader central;
        central.ExtraField().Put(0x6666, half.data(), static_cast<std::uint16_t>(half.size()));
        central.ExtraField().Put(0x7777, half.data(), static_cast<std::uint16_t>(half.size()));
        central.SaveToStream(out);
      },
      [&](Stream& out) {
        TAbZipDirectoryFileHeader central;
        central.SetFileComment(too_long);
        central.SaveToStream(out);
      },
      [&](Stream& out) {
        TAbZipDirectoryFileFooter footer;
        footer.SetZipfileComment(too_long);
        footer.SaveToStream(out);
      },
  };
  for (std::size_t i = 0; i < std::size(writes); ++i) {
    MemoryStream stream;
    EXPECT_EQ(Failure([&] { writes[i](stream); }),
              "EAbZipFieldTooLong: Name, extra field or comment too long - a ZIP header holds "
              "65535 bytes")
        << i;
    EXPECT_EQ(stream.Size(), 0) << i;
  }
  // The longest that fits is written.
  MemoryStream stream;
  header.SetFileName(std::string(0xFFFF, 'n'));
  header.SaveToStream(stream);
  EXPECT_EQ(stream.Size(), 30 + 0xFFFF);
}

TEST(TAbZipDirectoryFileFooter, WritesThePlainEndRecordWhenEverythingFits) {
  TAbZipDirectoryFileFooter footer;
  footer.SetEntriesOnDisk(3);
  footer.SetTotalEntries(3);
  footer.SetDirectorySize(0x123);
  footer.SetDirectoryOffset(0xFFFFFFFE);
  footer.SetZipfileComment("yorum");
  EXPECT_FALSE(footer.NeedsZip64());
  const Bytes expected = Concat({
      {0x50, 0x4B, 0x05, 0x06},  // signature
      {0x00, 0x00},              // number of this disk
      {0x00, 0x00},              // disk with the central directory
      {0x03, 0x00},              // entries on this disk
      {0x03, 0x00},              // total entries
      {0x23, 0x01, 0x00, 0x00},  // directory size
      {0xFE, 0xFF, 0xFF, 0xFF},  // directory offset
      {0x05, 0x00},              // comment length
      BytesOf("yorum"),
  });
  EXPECT_EQ(Saved(footer), expected);

  MemoryStream stream(expected);
  TAbZipDirectoryFileFooter read;
  read.LoadFromStream(stream);
  EXPECT_EQ(read.TotalEntries(), 3u);
  EXPECT_EQ(read.DirectoryOffset(), 0xFFFFFFFEu);
  EXPECT_EQ(read.ZipfileComment(), "yorum");
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(expected.size()));
}

// 65535 entries do not fit: the count equals the escape, which a reader would take for one.
TEST(TAbZipDirectoryFileFooter, WritesTheZip64RecordAndLocatorWhenAValueReachesItsEscape) {
  TAbZipDirectoryFileFooter footer;
  footer.SetEntriesOnDisk(65535);
  footer.SetTotalEntries(65535);
  footer.SetDirectorySize(0x10);
  footer.SetDirectoryOffset(0x20);
  EXPECT_TRUE(footer.NeedsZip64());
  const Bytes expected = Concat({
      {0x50, 0x4B, 0x06, 0x06},                          // Zip64 end record signature
      {0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // size of the rest: 44
      {0x2D, 0x00},                                      // version made by 45
      {0x2D, 0x00},                                      // version needed 45
      {0x00, 0x00, 0x00, 0x00},                          // number of this disk
      {0x00, 0x00, 0x00, 0x00},                          // disk with the central directory
      {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // entries on this disk
      {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // total entries
      {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // directory size
      {0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // directory offset
      {0x50, 0x4B, 0x06, 0x07},                          // locator signature
      {0x00, 0x00, 0x00, 0x00},                          // disk with the Zip64 record
      {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // its offset: where writing began
      {0x01, 0x00, 0x00, 0x00},                          // total number of disks
      {0x50, 0x4B, 0x05, 0x06},                          // end record signature
      {0x00, 0x00},                                      // number of this disk
      {0x00, 0x00},                                      // disk with the central directory
      {0xFF, 0xFF},                                      // entries on this disk: escape
      {0xFF, 0xFF},                                      // total entries: escape
      {0x10, 0x00, 0x00, 0x00},                          // directory size
      {0x20, 0x00, 0x00, 0x00},                          // directory offset
      {0x00, 0x00},                                      // comment length
  });
  MemoryStream stream;
  stream.WriteBuffer("PREFIX!", 7);
  footer.SaveToStream(stream);  // -1: the Zip64 record stands where the stream is
  EXPECT_EQ(Bytes(stream.Data().begin() + 7, stream.Data().end()), expected);

  MemoryStream at_given_place;
  footer.SaveToStream(at_given_place, 7);
  EXPECT_EQ(at_given_place.Data(), expected);

  // Read back the way an opener does: the end record, then the Zip64 record.
  MemoryStream read_stream(expected);
  TAbZipDirectoryFileFooter read;
  read_stream.SetPosition(56 + 20);
  read.LoadFromStream(read_stream);
  EXPECT_EQ(read.TotalEntries(), 0xFFFFu);
  const auto locator =
      Zip64EndOfCentralDirLocator::Parse(std::span<const std::uint8_t>(expected).subspan(56, 20));
  ASSERT_TRUE(locator.has_value());
  EXPECT_EQ(locator->zip64_record_offset, 7u);
  EXPECT_EQ(locator->total_disks, 1u);
  read_stream.SetPosition(0);
  read.LoadZip64Record(read_stream);
  EXPECT_EQ(read.TotalEntries(), 65535u);
  EXPECT_EQ(read.EntriesOnDisk(), 65535u);
}

TEST(TAbZipDirectoryFileFooter, EachValueThatCannotFitMovesToZip64) {
  using Setter = std::function<void(TAbZipDirectoryFileFooter&)>;
  const std::pair<const char*, Setter> cases[] = {
      {"disk", [](auto& f) { f.SetDiskNumber(0xFFFF); }},
      {"start disk", [](auto& f) { f.SetStartDiskNumber(0x10000); }},
      {"entries on disk", [](auto& f) { f.SetEntriesOnDisk(0xFFFF); }},
      {"total entries", [](auto& f) { f.SetTotalEntries(70000); }},
      {"size", [](auto& f) { f.SetDirectorySize(0xFFFFFFFF); }},
      {"offset", [](auto& f) { f.SetDirectoryOffset(0x100000000); }},
  };
  for (const auto& [what, set] : cases) {
    TAbZipDirectoryFileFooter footer;
    EXPECT_FALSE(footer.NeedsZip64());
    set(footer);
    EXPECT_TRUE(footer.NeedsZip64()) << what;
    EXPECT_EQ(Saved(footer).size(), 56u + 20u + 22u) << what;
  }
  TAbZipDirectoryFileFooter fits;
  fits.SetDiskNumber(0xFFFE);
  fits.SetTotalEntries(0xFFFE);
  fits.SetDirectoryOffset(0xFFFFFFFE);
  EXPECT_FALSE(fits.NeedsZip64());
}

// Only the values whose end-record field holds the escape come from the Zip64 record.
TEST(TAbZipDirectoryFileFooter, TheZip64RecordReplacesOnlyEscapedValues) {
  const Bytes end_record = Concat({
      {0x50, 0x4B, 0x05, 0x06},
      {0xFF, 0xFF},              // number of this disk: escape
      {0x00, 0x00},              // disk with the central directory: 0, kept
      {0xFF, 0xFF},              // entries on this disk: escape
      {0x05, 0x00},              // total entries: 5, kept
      {0xFF, 0xFF, 0xFF, 0xFF},  // directory size: escape
      {0x40, 0x00, 0x00, 0x00},  // directory offset: 64, kept
      {0x00, 0x00},
  });
  const Bytes zip64_record = Concat({
      {0x50, 0x4B, 0x06, 0x06},
      {0x2C, 0, 0, 0, 0, 0, 0, 0},
      {0x2D, 0x00},
      {0x2D, 0x00},
      {0x03, 0x00, 0x00, 0x00},                 // number of this disk
      {0x09, 0x00, 0x00, 0x00},                 // disk with the directory (not taken)
      {0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0},     // entries on this disk: 65536
      {0x99, 0, 0, 0, 0, 0, 0, 0},              // total entries (not taken)
      {0x00, 0x00, 0x00, 0x00, 0x01, 0, 0, 0},  // directory size: 2^32
      {0x99, 0, 0, 0, 0, 0, 0, 0},              // offset (not taken)
  });
  MemoryStream stream(Concat({end_record, zip64_record}));
  TAbZipDirectoryFileFooter footer;
  footer.LoadFromStream(stream);
  footer.LoadZip64Record(stream);
  EXPECT_EQ(footer.DiskNumber(), 3u);
  EXPECT_EQ(footer.StartDiskNumber(), 0u);
  EXPECT_EQ(footer.EntriesOnDisk(), 65536u);
  EXPECT_EQ(footer.TotalEntries(), 5u);
  EXPECT_EQ(footer.DirectorySize(), 0x100000000u);
  EXPECT_EQ(footer.DirectoryOffset(), 64u);
}

TEST(TAbZipDirectoryFileFooter, ShortAndLyingEndRecordsFail) {
  TAbZipDirectoryFileFooter plain;
  plain.SetZipfileComment("comment");
  const Bytes good = Saved(plain);
  Bytes wrong = good;
  wrong[3] = 0x07;
  const Bytes no_comment(good.begin(), good.end() - 1);  // comment claims one byte more
  const Bytes short_record(good.begin(), good.begin() + 21);
  Bytes zip64(56, 0);
  zip64[0] = 0x50, zip64[1] = 0x4B, zip64[2] = 0x06, zip64[3] = 0x06;
  Bytes wrong_zip64 = zip64;
  wrong_zip64[3] = 0x07;

  struct Case {
    const char* what;
    Bytes bytes;
    bool zip64;
    std::string expected;
  };
  const Case cases[] = {
      {"other signature", wrong, false, kNotZip},
      {"short record", short_record, false, kReadError},
      {"comment longer than the file", no_comment, false, kReadError},
      {"Zip64: other signature", wrong_zip64, true, kNotZip},
      {"Zip64: short record", Bytes(zip64.begin(), zip64.end() - 1), true, kReadError},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    TAbZipDirectoryFileFooter footer;
    EXPECT_EQ(Failure([&] {
                if (c.zip64)
                  footer.LoadZip64Record(stream);
                else
                  footer.LoadFromStream(stream);
              }),
              c.expected)
        << c.what;
  }
}

TEST(Zip64EndOfCentralDirLocator, ParsesOnlyTwentyBytesWithItsSignature) {
  Zip64EndOfCentralDirLocator locator;
  locator.zip64_record_disk = 2;
  locator.zip64_record_offset = 0x123456789A;
  locator.total_disks = 3;
  Bytes bytes;
  locator.AppendTo(bytes);
  EXPECT_EQ(bytes, Concat({
                       {0x50, 0x4B, 0x06, 0x07},                          // signature
                       {0x02, 0x00, 0x00, 0x00},                          // disk of the record
                       {0x9A, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00},  // its offset
                       {0x03, 0x00, 0x00, 0x00},                          // total disks
                   }));
  const auto parsed = Zip64EndOfCentralDirLocator::Parse(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->zip64_record_disk, 2u);
  EXPECT_EQ(parsed->zip64_record_offset, 0x123456789Au);
  EXPECT_EQ(parsed->total_disks, 3u);
  EXPECT_FALSE(Zip64EndOfCentralDirLocator::Parse(std::span<const std::uint8_t>(bytes).first(19)));
  bytes[2] = 0x05;
  EXPECT_FALSE(Zip64EndOfCentralDirLocator::Parse(bytes));
}

TEST(TAbZipDataDescriptor, ShortFormBelowTheEscapeLongFormFromIt) {
  TAbZipDataDescriptor descriptor;
  descriptor.SetCrc32(0xCAFEBABE);
  descriptor.SetCompressedSize(0xFFFFFFFE);
  descriptor.SetUncompressedSize(7);
  EXPECT_EQ(Saved(descriptor), Concat({
                                   {0x50, 0x4B, 0x07, 0x08},  // signature
                                   {0xBE, 0xBA, 0xFE, 0xCA},  // crc-32
                                   {0xFE, 0xFF, 0xFF, 0xFF},  // compressed size
                                   {0x07, 0x00, 0x00, 0x00},  // uncompressed size
                               }));
  descriptor.SetUncompressedSize(0xFFFFFFFF);
  EXPECT_EQ(Saved(descriptor), Concat({
                                   {0x50, 0x4B, 0x07, 0x08},
                                   {0xBE, 0xBA, 0xFE, 0xCA},
                                   {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},  // compressed size
                                   {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},  // uncompressed size
                               }));
}

TEST(LittleEndianReader, NeverReadsPastItsBytesAndStaysPutWhenItCannot) {
  const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05};
  LittleEndianReader r(bytes);
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_EQ(Failure([&] { r.U32(); }), kReadError);
  EXPECT_EQ(r.Offset(), 2u);
  EXPECT_EQ(Failure([&] { r.Bytes(4); }), kReadError);
  EXPECT_EQ(r.U8(), 0x03);
  EXPECT_EQ(r.U16(), 0x0504);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_EQ(Failure([&] { r.U8(); }), kReadError);
  EXPECT_EQ(Failure([&] { r.Skip(1); }), kReadError);

  Bytes out;
  LittleEndianWriter w(out);
  w.U64(0x0807060504030201);
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace kovlin
