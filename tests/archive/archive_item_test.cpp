/*
 * Tests check a base archive item's defaults, its conversion between a date-time and DOS date and
 * time fields, its matching of stored names against masks and mask lists, and the stream helper's
 * refusal of a null stream. RecordingItem overrides the two DOS setters and IsFolder, so a test
 * can see the order in which SetModifiedAt calls the setters and can make any name act as a
 * folder. Mask cases run through a parameterized suite, each with its own expected result.
 */
#include "archive/archive_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_stream_helper.h"
#include "archive/utils/date_time.h"
#include "platform/clock.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

// A default item has no action, zero sizes, CRC and DOS fields, an empty name, and no successor in
// a bucket chain.
TEST(ArchiveItemTest, NewItemIsEmptyAndUnchanged) {
  const TAbArchiveItem item;
  EXPECT_EQ(item.Action(), actNone);
  EXPECT_EQ(item.PackedSize(), 0);
  EXPECT_EQ(item.UnpackedSize(), 0);
  EXPECT_EQ(item.StoredName(), "");
  EXPECT_EQ(item.DosDate(), 0);
  EXPECT_EQ(item.DosTime(), 0);
  EXPECT_EQ(item.Crc32(), 0u);
  EXPECT_FALSE(item.IsEncrypted());
  EXPECT_FALSE(item.IsFolder());
  EXPECT_FALSE(item.Tagged());
  EXPECT_EQ(item.SystemAttributes(), 0u);
  EXPECT_EQ(item.NextInBucket(), nullptr);
}

// A format that keeps date and time elsewhere must see SetModifiedAt through its own setters,
// time first.
class RecordingItem : public TAbArchiveItem {
 public:
  // The base setter runs after recording, so the value is still stored and DosDate() reads it
  // back.
  void SetDosDate(std::uint16_t value) override {
    calls.push_back("date");
    TAbArchiveItem::SetDosDate(value);
  }
  void SetDosTime(std::uint16_t value) override {
    calls.push_back("time");
    TAbArchiveItem::SetDosTime(value);
  }
  // Folder-ness comes from the `folder` flag, not from the name.
  bool IsFolder() const override { return folder; }

  std::vector<std::string> calls;
  bool folder = false;
};

// The DOS date packs year minus 1980 from bit 9, month from bit 5 and day in the low 5 bits. The
// DOS time keeps seconds halved, so 31 s is stored as 15 and reads back as 13:45:30.
TEST(ArchiveItemTest, SetModifiedAtGoesThroughTheSettersTimeFirst) {
  RecordingItem item;
  const DateTime when = EncodeDateTime({2021, 7, 14, 13, 45, 31});
  item.SetModifiedAt(when);
  EXPECT_EQ(item.calls, (std::vector<std::string>{"time", "date"}));
  EXPECT_EQ(item.DosDate(), ((2021 - 1980) << 9) | (7 << 5) | 14);
  EXPECT_EQ(item.DosTime(), (13 << 11) | (45 << 5) | 15);  // seconds rounded down to even
  EXPECT_DOUBLE_EQ(item.ModifiedAt(), EncodeDateTime({2021, 7, 14, 13, 45, 30}));
}

// A default item's DOS date of 0 has month and day 0, which no calendar date has, so the
// conversion raises.
TEST(ArchiveItemTest, ModifiedAtOfZeroDateRaises) {
  const TAbArchiveItem item;
  EXPECT_THROW(item.ModifiedAt(), ConversionError);
}

// The folder attribute 0x10 comes from IsFolder alone, since the item has no name.
TEST(ArchiveItemTest, FolderItemsReportTheFolderAttribute) {
  RecordingItem item;
  item.folder = true;
  EXPECT_EQ(item.SystemAttributes(), 0x10u);
}

struct MaskCase {
  const char* name;
  bool folder;
  const char* mask;
  bool matches;
};

class MatchesMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MatchesMaskTest, Matches) {
  const MaskCase& c = GetParam();
  RecordingItem item;
  item.SetStoredName(c.name);
  item.folder = c.folder;
  EXPECT_EQ(item.MatchesMask(c.mask), c.matches) << c.name << " against " << c.mask;
}

// "\" in a mask separates folders like "/". A mask without a folder part matches on the last name
// part. A drive prefix in the mask is dropped. A folder matches its name without the trailing "/".
// Only ASCII letters fold case, so "ÇA" and "ça" differ. An empty mask matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchesMaskTest,
    ::testing::Values(MaskCase{"sub/a.txt", false, "sub\\*.txt", true},
                      MaskCase{"a.txt", false, "sub\\*.txt", false},
                      MaskCase{"other/a.txt", false, "sub\\*.txt", false},
                      MaskCase{"sub/a.txt", false, "sub/*.txt", true},
                      MaskCase{"sub/a.txt", false, "*.txt", true},  // no folder in the mask
                      MaskCase{"sub/A.TXT", false, "*.txt", true},
                      MaskCase{"sub/a.txt", false, "*.*", true},
                      MaskCase{"sub/a.txt", false, "C:\\sub\\*.txt", true},  // drive dropped
                      MaskCase{"sub/", true, "sub", true},  // folder without its "/"
                      MaskCase{"sub/", true, "*", true},
                      MaskCase{"ÇA.txt", false, "ça.txt", false},  // only a-z fold
                      MaskCase{"a.txt", false, "", false}));

// Parts are split on ";" and trimmed, empty parts are skipped, and "docs\*" matches
// "docs/readme.md".
TEST(ArchiveItemTest, MatchesMaskListTrimsPartsAndAnEmptyListMatchesNothing) {
  RecordingItem item;
  item.SetStoredName("docs/readme.md");
  EXPECT_TRUE(item.MatchesMaskList("*.txt ;  *.md"));
  EXPECT_TRUE(item.MatchesMaskList("*.txt;;docs\\*"));
  EXPECT_FALSE(item.MatchesMaskList("*.txt;*.doc"));
  EXPECT_FALSE(item.MatchesMaskList(""));
  EXPECT_FALSE(item.MatchesMaskList(" ; "));
}

// Helper stubs every overridable member so only the base constructor is under test. A null stream
// raises "nil stream", while a real MemoryStream is accepted.
TEST(ArchiveStreamHelperTest, RefusesANullStream) {
  class Helper : public TAbArchiveStreamHelper {
   public:
    using TAbArchiveStreamHelper::TAbArchiveStreamHelper;
    void CopyItemData(Stream&) override {}
    bool FirstItem() override { return false; }
    bool NextItem() override { return false; }
    void ReadItemHeader() override {}
    void ReadItemTail() override {}
    bool GoToItem(int) override { return false; }
    void WriteItemHeader() override {}
    void WriteItemData(Stream&) override {}
    void WriteTrailer() override {}
    int CountItems() override { return 0; }
  };
  try {
    Helper helper(nullptr);
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "nil stream");
  }
  MemoryStream stream;
  EXPECT_NO_THROW(Helper{&stream});
}

}  // namespace
}  // namespace kovlin
