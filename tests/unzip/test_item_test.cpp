// TestZipItem: the local header compared with the central record, then a full decode into a
// sink.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"

namespace kovlin {
namespace {

using test::BuildZip;
using test::Entry;
using test::RawEntry;

// Tests the only entry; the message of the failure, or "" when it passed.
std::string TestOnly(RawEntry entry) {
  std::vector<RawEntry> entries = {std::move(entry)};
  const test::LoadedZip zip = test::LoadZip(BuildZip(entries));
  try {
    TestZipItem(*zip.archive, zip.Item(0));
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

constexpr const char* kInvalidLocalHeader = "Invalid Local File Header entry";

TEST(TestZipItem, PassesAnEntryWhoseHeadersAgree) {
  EXPECT_EQ(TestOnly(Entry("a.txt", test::SampleText(100000), 8)), "");
  EXPECT_EQ(TestOnly(Entry("b.txt", "stored")), "");
  EXPECT_EQ(TestOnly(Entry("empty.txt", "")), "");
}

TEST(TestZipItem, RefusesALocalHeaderThatDiffersFromTheCentralRecord) {
  struct Case {
    const char* what;
    std::function<void(test::HeaderFields&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"version's high byte", [](auto& l) { l.version_needed |= 0x0300; }, kInvalidLocalHeader},
      {"flags", [](auto& l) { l.flags |= 0x0002; }, kInvalidLocalHeader},
      {"time", [](auto& l) { l.time += 1; }, kInvalidLocalHeader},
      {"date", [](auto& l) { l.date += 1; }, kInvalidLocalHeader},
      {"CRC-32", [](auto& l) { l.crc ^= 1; }, kInvalidLocalHeader},
      {"compressed size", [](auto& l) { l.compressed += 1; }, kInvalidLocalHeader},
      {"uncompressed size", [](auto& l) { l.uncompressed -= 1; }, kInvalidLocalHeader},
      {"name's letter case", [](auto& l) { l.name = "Dir/A.txt"; }, kInvalidLocalHeader},
      {"name's separator", [](auto& l) { l.name = "Dir\\a.txt"; }, kInvalidLocalHeader},
      // A Zip64 field overrules the 32-bit sizes, which then need not match.
      {"matching Zip64 field",
       [](auto& l) {
         l.extra = test::Zip64LocalField(l.uncompressed, l.compressed);
         l.compressed = l.uncompressed = 0xFFFFFFFF;
       },
       ""},
      {"Zip64 field, sizes swapped",
       [](auto& l) { l.extra = test::Zip64LocalField(l.compressed, l.uncompressed); },
       kInvalidLocalHeader},
      {"Zip64 field too short",
       [](auto& l) {
         l.extra = test::Zip64LocalField(l.uncompressed, l.compressed).substr(0, 12);
         l.extra[2] = 8;
       },
       kInvalidLocalHeader},
  };
  for (const Case& c : cases) {
    RawEntry entry = Entry("Dir/a.txt", "some text, compressed", 8);
    c.change(entry.local);
    EXPECT_EQ(TestOnly(entry), c.error) << c.what;
  }
}

TEST(TestZipItem, RefusesAStreamedEntryThatExtracts) {
  // Flag bit 3 leaves zeros in the local header; the central record has the real values.
  RawEntry entry = Entry("streamed.txt", "streamed", 8);
  test::UseDataDescriptor(entry);
  EXPECT_EQ(TestOnly(entry), kInvalidLocalHeader);
  std::vector<RawEntry> entries = {entry};
  const test::LoadedZip zip = test::LoadZip(BuildZip(entries));
  MemoryStream out;
  ExtractZipItem(*zip.archive, zip.Item(0), &out);
  EXPECT_EQ(out.Size(), 8);
}

TEST(TestZipItem, FindsAFlippedByteInTheData) {
  RawEntry entry = Entry("a.txt", test::SampleText(5000));
  entry.data[1234] ^= 0x20;
  EXPECT_EQ(TestOnly(entry), "Failed CRC Check");
}

TEST(TestZipItem, ChecksTheVersionBeforeTheHeader) {
  RawEntry entry = Entry("a.txt", "text");
  entry.central.version_needed = 64;
  EXPECT_EQ(TestOnly(entry), "Cannot extract file - newer version required");
}

}  // namespace
}  // namespace kovlin
