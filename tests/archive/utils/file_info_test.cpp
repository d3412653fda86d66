/*
 * Checks file metadata queries and setters on real files in a temporary folder, with the zone
 * fixed one hour east so local times are known. GetFileInfo fills a FileInfo with four things.
 * They are the modification time as a local DateTime rounded down to an even second, the size,
 * archive-style attributes and the raw mode. FileDateTimeOf and FileSizeOf give the same values
 * one at a time. A missing file gets sentinel values rather than keeping stale ones.
 */
#include "archive/utils/file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "archive/utils/attributes.h"
#include "platform/file_system.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return EncodeDateTime({year, month, day, hour, minute, second, 0});
}

// Times in a fixed zone one hour east of Greenwich.
class FileInfoTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone zone_{"UTC-1"};
  test::TempDir dir_;
};

// 1700000001 ends on an odd second, so :21 comes back as :20. A plain file gets the archive flag
// and no other.
TEST_F(FileInfoTest, ReadsAFileAtDosResolution) {
  const std::string file = dir_.WriteFile("data.bin", "12345");
  // 2023-11-14 22:13:21 UTC: 23:13:21 local, an odd second that DOS rounds down.
  ASSERT_TRUE(SetModificationTime(file, 1700000001));
  FileInfo info;
  ASSERT_TRUE(GetFileInfo(file, info));
  EXPECT_EQ(info.modified, At(2023, 11, 14, 23, 13, 20));
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.attributes, kAttrArchive);
  EXPECT_EQ(info.mode, 0644u);
  EXPECT_EQ(FileDateTimeOf(file), info.modified);
  EXPECT_EQ(FileSizeOf(file), 5);
}

// Read-only comes from the cleared write bits, and hidden from the leading dot. The folder gets no
// archive flag, and its mode keeps the type bits: 040755.
TEST_F(FileInfoTest, AttributesAndModeOfEachKind) {
  const std::string locked = dir_.WriteFile("locked", "x");
  ::chmod(locked.c_str(), 0444);
  const std::string hidden = dir_.WriteFile(".hidden", "");
  const std::string folder = dir_.MakeFolder("sub");
  struct Case {
    std::string name;
    std::uint32_t attributes, mode;
    std::int64_t size;
  } cases[] = {
      {locked, kAttrArchive | kAttrReadOnly, 0444, 1},
      {hidden, kAttrArchive | kAttrHidden, 0644, 0},
      {folder, kAttrFolder, 0x41ED, 0},
  };
  for (const Case& c : cases) {
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(c.name, info)) << c.name;
    EXPECT_EQ(info.attributes, c.attributes) << c.name;
    EXPECT_EQ(info.mode, c.mode) << c.name;
    EXPECT_EQ(info.size, c.size) << c.name;
  }
}

TEST_F(FileInfoTest, AMissingFileGivesTheSentinels) {
  FileInfo info;
  // Preset so the test shows that a failed call still overwrites every field.
  info.size = 7;
  EXPECT_FALSE(GetFileInfo(dir_ / "missing", info));
  EXPECT_EQ(info.modified, 0);
  EXPECT_EQ(info.size, -1);
  EXPECT_EQ(info.attributes, 0xFFFFFFFFu);
  EXPECT_EQ(info.mode, 0u);
  EXPECT_EQ(FileDateTimeOf(dir_ / "missing"), 0);
  EXPECT_EQ(FileSizeOf(dir_ / "missing"), -1);
}

// Three seconds after the 1970 epoch is 01:00:03 local, before the DOS range. The date still
// survives, and only the second drops, to two.
TEST_F(FileInfoTest, TimesDosCannotHoldKeepTheirDate) {
  const std::string file = dir_.WriteFile("old", "");
  ASSERT_TRUE(SetModificationTime(file, 3));
  EXPECT_EQ(FileDateTimeOf(file), At(1970, 1, 1, 1, 0, 2));
}

// The :05 second is cut to :04 before writing. A time DOS cannot hold makes the call fail and
// leaves the file's time as it was.
TEST_F(FileInfoTest, SetFileDateTimeWritesLocalTimeAtDosResolution) {
  const std::string file = dir_.WriteFile("f", "");
  ASSERT_TRUE(SetFileDateTime(file, At(2021, 7, 1, 12, 0, 5)));
  // 12:00:04 local is 11:00:04 UTC.
  EXPECT_EQ(FileStatusOf(file)->modified, 1625137204);
  EXPECT_EQ(FileDateTimeOf(file), At(2021, 7, 1, 12, 0, 4));

  EXPECT_FALSE(SetFileDateTime(file, At(1975, 1, 1)));  // DOS cannot hold it: nothing changes
  EXPECT_EQ(FileStatusOf(file)->modified, 1625137204);
  EXPECT_FALSE(SetFileDateTime(dir_ / "missing", At(2021, 7, 1)));
}

// SetFileAttributes returns 0 or an error number. Only read-only changes on disk, and the archive
// flag is reported either way.
TEST_F(FileInfoTest, SetFileAttributesAppliesReadOnly) {
  const std::string file = dir_.WriteFile("f", "");
  EXPECT_EQ(SetFileAttributes(file, kAttrReadOnly | kAttrArchive), 0);
  EXPECT_EQ(FileStatusOf(file)->attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(SetFileAttributes(file, kAttrArchive), 0);
  EXPECT_EQ(FileStatusOf(file)->attributes, kAttrArchive);
  EXPECT_EQ(SetFileAttributes(dir_ / "missing", 0), ENOENT);
}

}  // namespace
}  // namespace kovlin
