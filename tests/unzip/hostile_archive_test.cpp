// Archives built to expand far beyond their size: entries that share bytes with each other or
// with the directory, and entries whose data decodes to more than they declare.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"

namespace kovlin {
namespace {

using test::BuildZip;
using test::Entry;
using test::LoadZip;
using test::RawEntry;
using test::SampleText;

constexpr std::uint32_t kHeader = 30;  // the local header's fixed part

// An entry that is only a central record pointing at the given offset.
RawEntry Pointing(RawEntry entry, std::uint32_t offset) {
  entry.write_local = false;
  entry.central_offset = offset;
  return entry;
}

// The local header and data of the entry as BuildZip writes them.
std::string LocalBytes(RawEntry entry) {
  std::vector<RawEntry> one = {entry};
  const std::vector<std::uint8_t> bytes = BuildZip(one);
  return std::string(bytes.begin(), bytes.begin() + kHeader + entry.local.name.size() +
                                        entry.local.extra.size() + entry.data.size());
}

TEST(OverlappingEntries, AreRefusedWhenTheDirectoryIsRead) {
  const std::string text = SampleText(5000);
  const RawEntry shared = Entry("a", text, 8);
  const RawEntry inner = Entry("b", text, 8);
  RawEntry quoting = Entry("q", LocalBytes(inner) + "tail", 0);
  RawEntry too_long = Entry("c", "short");
  too_long.central.compressed += 1;  // one byte into the directory

  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
  };
  const std::vector<Case> cases = {
      // Many records sharing one compressed stream.
      {"one local header for three records",
       {shared, Pointing(Entry("a2", text, 8), 0), Pointing(Entry("a3", text, 8), 0)}},
      // A complete entry quoted inside the data of another.
      {"a local header inside another entry's data", {quoting, Pointing(inner, kHeader + 1)}},
      {"data running into the central directory", {too_long}},
      // Two empty entries can't stand at one place either.
      {"two empty entries at one offset", {Entry("e", ""), Pointing(Entry("f", ""), 0)}},
  };
  for (const Case& c : cases) {
    std::vector<RawEntry> entries = c.entries;
    const std::vector<std::uint8_t> bytes = BuildZip(entries);
    EXPECT_THROW(LoadZip(bytes), EAbZipInvalid) << c.what;
  }
}

TEST(OverlappingEntries, ALocalExtraFieldReachingTheNextEntryIsRefusedOnExtraction) {
  // The central records leave room for "a"'s header, but its local extra field is longer and
  // covers the place where "b" starts: only reading the local header shows it.
  RawEntry a = Entry("a", "");
  a.local.extra = std::string("\xFE\xCA\x24\x00", 4) + std::string(36, 'x');
  std::vector<RawEntry> entries = {a, Pointing(Entry("b", ""), kHeader + 1 + 4)};
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  MemoryStream out;
  EXPECT_THROW(ExtractZipItem(*zip.archive, zip.Item(0), &out), EAbZipInvalid);
  EXPECT_THROW(TestZipItem(*zip.archive, zip.Item(0)), EAbZipInvalid);
}

TEST(OverlappingEntries, OrdinaryLayoutsStayReadable) {
  // A stub before the first entry, gaps between entries, data descriptors, empty entries and
  // folders packed tight: every neighbour ends exactly where the next begins or earlier.
  std::vector<RawEntry> entries = {Entry("stub-follows.txt", SampleText(3000), 8),
                                   Entry("empty", ""), test::FolderEntry("folder/"),
                                   Entry("folder/descriptor.txt", SampleText(4000), 8),
                                   Entry("folder/after-gap.txt", "stored")};
  entries[0].gap = std::string(200, 'S');
  test::UseDataDescriptor(entries[3]);
  entries[4].gap = std::string(17, '\0');
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  ASSERT_EQ(zip.archive->Count(), 5);
  for (int i = 0; i < 5; ++i) {
    MemoryStream out;
    EXPECT_NO_THROW(ExtractZipItem(*zip.archive, zip.Item(i), &out)) << i;
    EXPECT_EQ(out.Size(), zip.Item(i).UnpackedSize()) << i;
  }
}

// A deflate stream of 100,000 bytes whose headers both declare the given size.
RawEntry Understated(std::uint32_t declared) {
  RawEntry entry = Entry("bomb.txt", SampleText(100000), 8);
  entry.central.uncompressed = entry.local.uncompressed = declared;
  return entry;
}

// Output past the declared size is the entry's failure, as a CRC-32 mismatch is: the archive
// is sound and its other entries go on.
TEST(DeclaredSize, OutputPastItStopsTheDecoderBeforeTheExcessIsWritten) {
  for (std::uint32_t declared : {1u, 1000u, 99999u}) {
    std::vector<RawEntry> entries = {Understated(declared)};
    const test::LoadedZip zip = LoadZip(BuildZip(entries));
    MemoryStream out;
    EXPECT_THROW(ExtractZipItem(*zip.archive, zip.Item(0), &out), EAbZipBadCRC) << declared;
    EXPECT_LE(out.Size(), declared);
  }
  std::vector<RawEntry> exact = {Understated(100000)};
  const test::LoadedZip zip = LoadZip(BuildZip(exact));
  MemoryStream out;
  ExtractZipItem(*zip.archive, zip.Item(0), &out);
  EXPECT_EQ(out.Size(), 100000);
}

TEST(DeclaredSize, AnUnderstatedEntryLeavesNoFileBehind) {
  test::TempDir dir;
  std::vector<RawEntry> entries = {Understated(1000)};
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  EXPECT_THROW(ExtractZipItemToFile(*zip.archive, zip.Item(0), dir / "bomb.txt"), EAbZipBadCRC);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// A size field that claims more than the data holds, with the CRC-32 of the data that is there:
// the check value alone would pass it.
TEST(DeclaredSize, ShorterOutputFailsEvenWhenItsCrcMatches) {
  RawEntry entry = Entry("short.txt", SampleText(5000), 8);
  entry.central.uncompressed = entry.local.uncompressed = 5001;
  std::vector<RawEntry> entries = {entry, Entry("next.txt", "next")};
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  MemoryStream out;
  EXPECT_THROW(ExtractZipItem(*zip.archive, zip.Item(0), &out), EAbZipBadCRC);
  EXPECT_THROW(TestZipItem(*zip.archive, zip.Item(0)), EAbZipBadCRC);
  EXPECT_NO_THROW(TestZipItem(*zip.archive, zip.Item(1)));
}

}  // namespace
}  // namespace kovlin
