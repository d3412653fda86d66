/*
 * Tests helpers that first make the given path absolute and then pass drive questions to the
 * Drives object installed with SetDrives. FakeDrives records the last path and flag it was handed
 * and returns whatever values the test sets. That lets each test check both what reached the drive
 * layer and that the answer came back unchanged. The last test installs nothing and expects the
 * LinuxDrives answers.
 */
#include "archive/utils/drive_queries.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/drives.h"
#include "platform/file_system.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

// A removable disk that remembers what it was asked.
class FakeDrives : public Drives {
 public:
  bool IsRemovable(const std::string& path) override {
    asked_path = path;
    return removable;
  }
  std::int64_t FreeSpace(const std::string& folder) override {
    asked_path = folder;
    return free_space;
  }
  int SetVolumeLabel(const std::string& path, const std::string& label) override {
    asked_path = path;
    written_label = label;
    return label_result;
  }
  bool IsReady(const std::string& folder, bool writing) override {
    asked_path = folder;
    asked_writing = writing;
    return ready;
  }

  // By default the fake answers as a ready removable disk with 1474560 bytes free, whose labelling
  // succeeds.
  bool removable = true;
  std::int64_t free_space = 1440 * 1024;
  int label_result = 0;
  bool ready = true;
  bool asked_writing = false;
  std::string asked_path;
  std::string written_label;
};

class DriveQueriesTest : public ::testing::Test {
 protected:
  // TearDown uninstalls the fake because fake_ is destroyed with the fixture and must not stay
  // reachable through SetDrives.
  void SetUp() override { SetDrives(&fake_); }
  void TearDown() override { SetDrives(nullptr); }

  FakeDrives fake_;
};

// Only a letter followed by a colon counts as a drive prefix, and its case is kept. "1:\\x" and
// paths without a prefix give 'A'.
TEST(DriveLetterOf, IsTheLetterOfADrivePrefixElseA) {
  struct Case {
    const char* path;
    char expected;
  } cases[] = {{"C:\\x.zip", 'C'}, {"d:", 'd'}, {"/media/usb/x.zip", 'A'},
               {"x.zip", 'A'},     {"", 'A'},   {"1:\\x", 'A'}};
  for (const Case& c : cases) EXPECT_EQ(DriveLetterOf(c.path), c.expected) << c.path;
}

// The label is "PKBACK# " plus the number padded to three digits, cut to eleven characters. So
// 1234 loses its last digit.
TEST(SpanLabel, IsPkbackAndThreeDigitsCutToElevenCharacters) {
  struct Case {
    int number;
    const char* expected;
  } cases[] = {{0, "PKBACK# 000"},
               {1, "PKBACK# 001"},
               {12, "PKBACK# 012"},
               {999, "PKBACK# 999"},
               {1234, "PKBACK# 123"}};
  for (const Case& c : cases) EXPECT_EQ(SpanLabel(c.number), c.expected) << c.number;
}

// IsRemovable gets the whole expanded path. FreeSpace and DriveReady get only its folder, with
// ".." resolved and a trailing slash added. A -1 from the drive layer passes through unchanged.
TEST_F(DriveQueriesTest, QueriesGoToTheInstalledDrivesWithExpandedPaths) {
  test::TempDir dir;
  test::ScopedCurrentFolder here(dir.Path());
  const std::string cwd = CurrentFolder();

  EXPECT_TRUE(IsRemovableDrive("set.zip"));
  EXPECT_EQ(fake_.asked_path, cwd + "/set.zip");
  fake_.removable = false;
  EXPECT_FALSE(IsRemovableDrive("/media/usb/set.zip"));

  EXPECT_EQ(FreeSpaceOf("/media/usb/../usb/set.zip"), 1440 * 1024);
  EXPECT_EQ(fake_.asked_path, "/media/usb/");  // the folder of the expanded path
  EXPECT_EQ(FreeSpaceOf("set.zip"), 1440 * 1024);
  EXPECT_EQ(fake_.asked_path, cwd + "/");
  fake_.free_space = -1;  // the disk was taken out
  EXPECT_EQ(FreeSpaceOf("/media/usb/set.zip"), -1);
  EXPECT_EQ(FreeSpaceOf(""), -1);

  EXPECT_TRUE(DriveReady("/media/usb/set.zip", true));
  EXPECT_EQ(fake_.asked_path, "/media/usb/");
  EXPECT_TRUE(fake_.asked_writing);
  fake_.ready = false;
  EXPECT_FALSE(DriveReady("/media/usb/set.zip", false));
  EXPECT_FALSE(fake_.asked_writing);
}

// Unlike the other queries, the label is sent with the full path, not its folder. The drive
// layer's error number is returned as is.
TEST_F(DriveQueriesTest, WriteSpanLabelPassesTheLabelAndTheResult) {
  EXPECT_EQ(WriteSpanLabel("/media/usb/set.zip", 12), 0);
  EXPECT_EQ(fake_.written_label, "PKBACK# 012");
  EXPECT_EQ(fake_.written_label.size(), 11u);
  EXPECT_EQ(fake_.asked_path, "/media/usb/set.zip");
  fake_.label_result = EACCES;
  EXPECT_EQ(WriteSpanLabel("/media/usb/set.zip", 1), EACCES);
}

// Runs against the real system: a path inside a missing folder has no free space to report and is
// not ready.
TEST(LinuxDrives, AnswersFromTheSystem) {
  test::TempDir dir;
  const std::string file = dir.WriteFile("set.zip", "");
  EXPECT_NE(dynamic_cast<LinuxDrives*>(&CurrentDrives()), nullptr);
  EXPECT_GE(FreeSpaceOf(file), 0);
  EXPECT_EQ(FreeSpaceOf(dir / "missing/set.zip"), -1);
  EXPECT_FALSE(DriveReady(dir / "missing/set.zip", false));
  EXPECT_NE(WriteSpanLabel(file, 1), 0);  // a fixed medium is never relabelled
  // Whatever the medium, asking about a file not yet created must not fail.
  static_cast<void>(IsRemovableDrive(dir / "not/yet/there.zip"));
}

}  // namespace
}  // namespace kovlin
