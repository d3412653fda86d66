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

// The start of the failure of a local header that disagrees in the field: the values and the
// offset follow.
std::string LocalHeaderDiffers(const char* field) {
  return std::string("Invalid Local File Header entry: the ") + field +
         " of the local header at byte 0 is ";
}

// The failure TestOnly gave is the one expected: none, or one that starts with the text.
void ExpectFailure(const std::string& failure, const std::string& expected, const char* what) {
  if (expected.empty()) {
    EXPECT_EQ(failure, "") << what;
  } else {
    EXPECT_EQ(failure.substr(0, expected.size()), expected) << what << ": " << failure;
  }
}

TEST(TestZipItem, PassesAnEntryWhoseHeadersAgree) {
  EXPECT_EQ(TestOnly(Entry("a.txt", test::SampleText(100000), 8)), "");
  EXPECT_EQ(TestOnly(Entry("b.txt", "stored")), "");
  EXPECT_EQ(TestOnly(Entry("empty.txt", "")), "");
}

TEST(TestZipItem, RefusesALocalHeaderThatDiffersFromTheCentralRecord) {
  struct Case {
    const char* what;
    std::function<void(test::HeaderFields&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"version's high byte", [](auto& l) { l.version_needed |= 0x0300; },
       LocalHeaderDiffers("version needed")},
      {"flags", [](auto& l) { l.flags |= 0x0002; }, LocalHeaderDiffers("flags")},
      {"time", [](auto& l) { l.time += 1; }, LocalHeaderDiffers("time")},
      {"date", [](auto& l) { l.date += 1; }, LocalHeaderDiffers("date")},
      {"CRC-32", [](auto& l) { l.crc ^= 1; }, LocalHeaderDiffers("CRC-32")},
      {"compressed size", [](auto& l) { l.compressed += 1; },
       LocalHeaderDiffers("compressed size")},
      {"uncompressed size", [](auto& l) { l.uncompressed -= 1; },
       LocalHeaderDiffers("uncompressed size")},
      {"name's letter case", [](auto& l) { l.name = "Dir/A.txt"; }, LocalHeaderDiffers("name")},
      {"name's separator", [](auto& l) { l.name = "Dir\\a.txt"; }, LocalHeaderDiffers("name")},
      // A Zip64 field overrules the 32-bit sizes, which then need not match.
      {"matching Zip64 field",
       [](auto& l) {
         l.extra = test::Zip64LocalField(l.uncompressed, l.compressed);
         l.compressed = l.uncompressed = 0xFFFFFFFF;
       },
       ""},
      {"Zip64 field, sizes swapped",
       [](auto& l) { l.extra = test::Zip64LocalField(l.compressed, l.uncompressed); },
       LocalHeaderDiffers("Zip64 uncompressed size")},
      {"Zip64 field too short",
       [](auto& l) {
         l.extra = test::Zip64LocalField(l.uncompressed, l.compressed).substr(0, 12);
         l.extra[2] = 8;
       },
       LocalHeaderDiffers("Zip64 field")},
  };
  for (const Case& c : cases) {
    RawEntry entry = Entry("Dir/a.txt", "some text, compressed", 8);
    c.change(entry.local);
    ExpectFailure(TestOnly(entry), c.error, c.what);
  }
}

TEST(TestZipItem, TakesTheCrcAndSizesOfAStreamedEntryFromTheCentralRecord) {
  // Flag bit 3: the writer streamed the entry, and the CRC-32 and sizes follow the data. What
  // the local header holds in their place differs from writer to writer; the other fields are
  // compared as ever, and the data still has to decode to the central CRC-32.
  struct Case {
    const char* what;
    std::function<void(RawEntry&)> change;
    std::string error;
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
      {"a different name", [](RawEntry& e) { e.local.name = "Streamed.txt"; },
       LocalHeaderDiffers("name")},
      {"a different time", [](RawEntry& e) { e.local.time ^= 1; }, LocalHeaderDiffers("time")},
      {"a different date", [](RawEntry& e) { e.local.date ^= 1; }, LocalHeaderDiffers("date")},
      {"flag bit 3 in the local header only", [](RawEntry& e) { e.central.flags &= ~0x0008; },
       LocalHeaderDiffers("flags")},
      {"a flipped data byte", [](RawEntry& e) { e.data[3] ^= 0x01; }, "Failed CRC Check"},
  };
  for (const Case& c : cases) {
    RawEntry entry = Entry("streamed.txt", "streamed text, stored", 0);
    test::UseDataDescriptor(entry);
    c.change(entry);
    ExpectFailure(TestOnly(entry), c.error, c.what);
  }
}

TEST(TestZipItem, AcceptsTheVersionALocalZip64FieldNeeds) {
  // A writer forced to Zip64 gives every local header a Zip64 field, version 4.5, while a
  // small folder's central record needs 1.0.
  struct Case {
    const char* what;
    std::uint16_t local_version;
    bool zip64_field;
    std::string error;
  };
  const Case cases[] = {
      {"4.5 with a Zip64 field", 0x032D, true, ""},
      {"4.5 without a Zip64 field", 0x032D, false, LocalHeaderDiffers("version needed")},
      {"4.5 from another host", 0x002D, true, LocalHeaderDiffers("version needed")},
      {"6.3 with a Zip64 field", 0x033F, true, LocalHeaderDiffers("version needed")},
  };
  for (const Case& c : cases) {
    RawEntry entry = test::FolderEntry("folder/");
    entry.central.version_needed = 0x030A;
    entry.local.version_needed = c.local_version;
    if (c.zip64_field) entry.local.extra = test::Zip64LocalField(0, 0);
    ExpectFailure(TestOnly(entry), c.error, c.what);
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
