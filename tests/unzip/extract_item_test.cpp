// Decoding one entry into a stream: the version and method checks, the empty entry, the CRC-32
// check, and the failures of the data itself. The archives are built byte by byte.
#include "unzip/extract_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/errors.h"
#include "platform/exceptions.h"
#include "tests/unzip/zip_builder.h"

namespace kovlin {
namespace {

using test::BuildZip;
using test::Entry;
using test::LoadZip;
using test::RawEntry;
using test::SampleText;

// Copies every byte the stream holds, from its start and regardless of its current position, so
// the tests can compare the whole output as one string.
std::string Contents(const MemoryStream& stream) {
  return std::string(stream.Data().begin(), stream.Data().end());
}

// Extracts the archive's only entry into memory.
std::string ExtractOnly(std::vector<RawEntry> entries) {
  // ExtractOnly always decodes item 0, so it only suits lists of a single entry; the archive is
  // built and loaded entirely in memory.
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  MemoryStream out;
  ExtractZipItem(*zip.archive, zip.Item(0), &out);
  return Contents(out);
}

TEST(ExtractZipItem, DecodesStoredAndDeflatedEntries) {
  const std::string text = SampleText(100000);
  // The same 100000 characters go through method 0, a plain copy, and method 8, deflate; both must
  // come back byte for byte.
  EXPECT_EQ(ExtractOnly({Entry("stored.txt", text, 0)}), text);
  EXPECT_EQ(ExtractOnly({Entry("deflated.txt", text, 8)}), text);
}

TEST(ExtractZipItem, WritesAtTheDestinationsPositionAndLeavesItOpen) {
  std::vector<RawEntry> entries = {Entry("a.txt", "hello", 8)};
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  MemoryStream out;
  // Two bytes written first leave the stream position at 2, so the expected "XYhello" shows the
  // entry is written from there rather than from the start.
  out.WriteBuffer("XY", 2);
  ExtractZipItem(*zip.archive, zip.Item(0), &out);
  EXPECT_EQ(Contents(out), "XYhello");
  // A null destination is refused with EAbBadStream, even from an archive whose entry has just
  // extracted without error.
  EXPECT_THROW(ExtractZipItem(*zip.archive, zip.Item(0), nullptr), EAbBadStream);
}

TEST(ExtractZipItem, ChecksOnlyTheLowByteOfTheVersionNeeded) {
  struct Case {
    std::uint16_t version;
    bool extracts;
  };
  // Only the low byte is compared, and the limit lies between 63 and 64: 0x0314 has low byte 0x14
  // (20) and extracts, while 0x3F40 has low byte 0x40 (64) and is refused, although its high byte
  // 0x3F is 63.
  const Case cases[] = {{10, true}, {63, true}, {64, false}, {0x0314, true}, {0x3F40, false}};
  for (const Case& c : cases) {
    RawEntry entry = Entry("a.txt", "text");
    // Both records get the value, so the outcome does not depend on which of the two headers the
    // extractor reads.
    entry.central.version_needed = entry.local.version_needed = c.version;
    if (c.extracts) {
      EXPECT_EQ(ExtractOnly({entry}), "text") << c.version;
    } else {
      try {
        ExtractOnly({entry});
        // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining cases.
        ADD_FAILURE() << c.version << " must be refused";
      } catch (const EAbZipVersion& error) {
        EXPECT_STREQ(error.what(), "Cannot extract file - newer version required");
      }
    }
  }
}

TEST(ExtractZipItem, LooksUpTheMethodByItsLowSevenBits) {
  const std::string text = "the method decides";
  // The top bit of the low byte and the whole high byte are not part of the method number.
  for (std::uint16_t method : {0x0088, 0x0108, 0xFF08}) {
    RawEntry entry = Entry("a.txt", text, 8);
    entry.central.method = entry.local.method = method;
    EXPECT_EQ(ExtractOnly({entry}), text) << method;
  }
  RawEntry stored = Entry("a.txt", text, 0);
  // 0x80 masks to 0, so the entry is still read as stored.
  stored.central.method = stored.local.method = 0x80;
  EXPECT_EQ(ExtractOnly({stored}), text);
}

TEST(ExtractZipItem, RefusesMethodsWithoutADecoder) {
  // Numbers the engine has no decoder for: AES (99) and the numbers no method has.
  for (std::uint16_t method : {7, 10, 11, 13, 15, 96, 99, 127}) {
    RawEntry entry = Entry("a.txt", "some data");
    entry.central.method = entry.local.method = method;
    try {
      ExtractOnly({entry});
      ADD_FAILURE() << method << " must be refused";
    } catch (const EAbZipInvalidMethod& error) {
      EXPECT_STREQ(error.what(), "Cannot extract file - unsupported compression method");
    }
  }
}

TEST(ExtractZipItem, AnEmptyEntryDecodesNothingAndIsNotChecked) {
  RawEntry entry = Entry("empty.txt", "");
  // A zero-length entry with a wrong CRC and method 99, which is refused elsewhere, still yields
  // empty output: neither the method check nor the CRC check is reached.
  entry.central.crc = entry.local.crc = 0xDEADBEEF;
  entry.central.method = entry.local.method = 99;
  EXPECT_EQ(ExtractOnly({entry}), "");
}

TEST(ExtractZipItem, AMismatchedCrcRaisesWithoutAFailureHandler) {
  RawEntry entry = Entry("a.txt", "text", 8);
  // XOR with 1 flips only the lowest bit, so the declared CRC differs from the real one by exactly
  // one bit.
  entry.central.crc ^= 1;
  entry.local.crc = entry.central.crc;  // both records declare the wrong CRC-32
  try {
    ExtractOnly({entry});
    FAIL() << "the CRC check must fail";
  } catch (const EAbZipBadCRC& error) {
    EXPECT_STREQ(error.what(), "Failed CRC Check");
  }
}

TEST(ExtractZipItem, AMismatchedCrcGoesToTheFailureHandlerWhenThereIsOne) {
  std::vector<RawEntry> entries = {Entry("a.txt", "text", 8)};
  entries[0].central.crc ^= 1;
  entries[0].local.crc = entries[0].central.crc;  // both records declare the wrong CRC-32
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  std::vector<std::tuple<TAbArchiveItem*, TAbProcessType, TAbErrorClass, int>> failures;
  zip.archive->OnProcessItemFailure = [&](TAbArchive* sender, TAbArchiveItem* item,
                                          TAbProcessType type, TAbErrorClass error_class,
                                          int code) {
    EXPECT_EQ(sender, zip.archive.get());
    failures.emplace_back(item, type, error_class, code);
  };
  MemoryStream out;
  // With a handler set, the mismatch is reported rather than thrown: the decoded bytes stay in the
  // stream and the handler is called once.
  ExtractZipItem(*zip.archive, zip.Item(0), &out);
  EXPECT_EQ(Contents(out), "text");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], std::make_tuple(static_cast<TAbArchiveItem*>(&zip.Item(0)), ptExtract,
                                         ecRizozoza, AbBadCrc));
}

TEST(ExtractZipItem, ReportsDataThatIsNotThere) {
  // A stored entry whose data area is shorter than its uncompressed size.
  RawEntry stored = Entry("a.txt", "0123456789");
  // Declaring 20 bytes against 10 of data makes the copy run out, and the stream's read error
  // comes through unchanged as StreamError.
  stored.central.uncompressed = stored.local.uncompressed = 20;
  try {
    ExtractOnly({stored});
    FAIL() << "a short copy must fail";
  } catch (const StreamError& error) {
    EXPECT_STREQ(error.what(), "Stream read error");
  }
  // Deflate data cut short: the decoder never sees the bytes that follow the entry.
  RawEntry deflated = Entry("b.txt", SampleText(5000), 8);
  // Halving the data and setting the compressed size to match keeps the archive consistent, so the
  // decoder meets a truncated deflate stream inside the entry's own bounds; the exception type is
  // not pinned.
  deflated.data.resize(deflated.data.size() / 2);
  deflated.central.compressed = deflated.local.compressed =
      static_cast<std::uint32_t>(deflated.data.size());
  EXPECT_ANY_THROW(ExtractOnly({deflated}));
}

TEST(ExtractZipItem, RefusesALocalHeaderWithoutItsSignature) {
  std::vector<RawEntry> entries = {Entry("a.txt", "text")};
  std::vector<std::uint8_t> bytes = BuildZip(entries);
  // Byte 0 is the start of the first local header; loading still succeeds, and the bad signature
  // is only found when the item is extracted.
  bytes[0] = 'X';
  const test::LoadedZip zip = LoadZip(bytes);
  MemoryStream out;
  try {
    ExtractZipItem(*zip.archive, zip.Item(0), &out);
    FAIL() << "a wrong signature must fail";
  } catch (const EAbZipInvalid& error) {
    EXPECT_STREQ(error.what(), "Invalid file - not a PKZip file");
  }
}

TEST(ExtractZipItem, TakesTheDataSizeFromTheCentralRecord) {
  // A streaming writer leaves the local sizes at 0; the second entry's header follows the data.
  std::vector<RawEntry> entries = {Entry("a.txt", "first"), Entry("b.txt", "second", 8)};
  test::UseDataDescriptor(entries[0]);
  test::UseDataDescriptor(entries[1]);
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  // Item 1 goes first, so it has to be found from its central record rather than by walking past
  // entry 0's data, whose local sizes are 0.
  for (int i : {1, 0}) {
    MemoryStream out;
    ExtractZipItem(*zip.archive, zip.Item(i), &out);
    EXPECT_EQ(Contents(out), i == 0 ? "first" : "second");
  }
}

TEST(ExtractZipItem, ReportsProgressOfTheCurrentItem) {
  std::vector<RawEntry> entries = {Entry("a.txt", SampleText(300000), 8)};
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  // The progress callback is expected to name this item on every call, so it is made current
  // before extraction.
  zip.archive->SetCurrentItem(&zip.Item(0));
  std::vector<int> seen;
  zip.archive->OnArchiveItemProgress = [&](TAbArchive*, TAbArchiveItem* item, std::uint8_t progress,
                                           bool&) {
    EXPECT_EQ(item, &zip.Item(0));
    seen.push_back(progress);
  };
  MemoryStream out;
  ExtractZipItem(*zip.archive, zip.Item(0), &out);
  ASSERT_FALSE(seen.empty());
  // Progress values never go down and finish at exactly 100.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
}

}  // namespace
}  // namespace kovlin
