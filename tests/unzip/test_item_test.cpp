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

TEST(TestZipItem, TakesTheCrcAndSizesOfAStreamedEntryFromTheCentralRecord) {
  // Flag bit 3: the writer streamed the entry, and the CRC-32 and sizes follow the data. What
  // the local header holds in their place differs from writer to writer; the other fields are
  // compared as ever, and the data still has to decode to the central CRC-32.
  struct Case {
    const char* what;
    std::function<void(RawEntry&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"zeros", [](RawEntry&) {}, ""},
      {"the uncompressed size only", [](RawEntry& e) { e.local.uncompressed = 21; }, ""},
      {"a Zip64 field of zeros",
       [](RawEntry& e) {
         e.local.extra = test::Zip64LocalField(0, 0);
         e.local.compressed = e.local.uncompressed = 0xFFFFFFFF;
       },
       ""},
      {"a different name", [](RawEntry& e) { e.local.name = "Streamed.txt"; }, kInvalidLocalHeader},
      {"a different time", [](RawEntry& e) { e.local.time ^= 1; }, kInvalidLocalHeader},
      {"a different date", [](RawEntry& e) { e.local.date ^= 1; }, kInvalidLocalHeader},
      {"flag bit 3 in the local header only", [](RawEntry& e) { e.central.flags &= ~0x0008; },
       kInvalidLocalHeader},
      {"a flipped data byte", [](RawEntry& e) { e.data[3] ^= 0x01; }, "Failed CRC Check"},
  };
  for (const Case& c : cases) {
    RawEntry entry = Entry("streamed.txt", "streamed text, stored", 0);
    test::UseDataDescriptor(entry);
    c.change(entry);
    EXPECT_EQ(TestOnly(entry), c.error) << c.what;
  }
}

TEST(TestZipItem, AcceptsTheVersionALocalZip64FieldNeeds) {
  // A writer forced to Zip64 gives every local header a Zip64 field, version 4.5, while a
  // small folder's central record needs 1.0.
  struct Case {
    const char* what;
    std::uint16_t local_version;
    bool zip64_field;
    const char* error;
  };
  const Case cases[] = {
      {"4.5 with a Zip64 field", 0x032D, true, ""},
      {"4.5 without a Zip64 field", 0x032D, false, kInvalidLocalHeader},
      {"4.5 from another host", 0x002D, true, kInvalidLocalHeader},
      {"6.3 with a Zip64 field", 0x033F, true, kInvalidLocalHeader},
  };
  for (const Case& c : cases) {
    RawEntry entry = test::FolderEntry("folder/");
    entry.central.version_needed = 0x030A;
    entry.local.version_needed = c.local_version;
    if (c.zip64_field) entry.local.extra = test::Zip64LocalField(0, 0);
    EXPECT_EQ(TestOnly(entry), c.error) << c.what;
  }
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
