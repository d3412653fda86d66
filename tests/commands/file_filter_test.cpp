/*
 * Tests two parts of the file picker. ParseFilter splits a "|"-separated filter string into pairs
 * of display text and mask, and a text left without a mask gets an empty one. MatchingFileNames
 * lists the regular files directly in a folder whose names match any of several ";"-separated
 * masks. The fixture lays out names that test case, read-only and linked files, hidden files,
 * folders and subfolders against those masks.
 */
#include "commands/file_filter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/window_texts.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using Names = std::vector<std::string>;

TEST(ParseFilterTest, TheWindowsFilterHasTwoEntries) {
  const std::vector<FilterEntry> entries = ParseFilter(kFilterString);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "Klasördeki Tüm Dosyalar (*.*)");
  EXPECT_EQ(entries[0].mask, "*.*");
  // The expected mask drops the spaces that the display text keeps.
  EXPECT_EQ(entries[1].text, "*.zip;  *.rar; ");
  EXPECT_EQ(entries[1].mask, "*.zip;*.rar;");
}

TEST(ParseFilterTest, ATextWithoutMaskAndAnEmptyFilter) {
  // A trailing text with no mask after it still yields an entry, with an empty mask, while an
  // empty filter yields no entries.
  const std::vector<FilterEntry> entries = ParseFilter("All|*.*|Lonely");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].text, "Lonely");
  EXPECT_EQ(entries[1].mask, "");
  EXPECT_TRUE(ParseFilter("").empty());
}

// folder/
//   a.zip  B.RAR  c.txt  e.zip (read-only)  f.zip.txt  gizli.zip -> a.zip  zip
//   .h.zip (hidden)   d.zip/ (a folder)   sub/s.zip
class MatchingFileNamesTest : public ::testing::Test {
 protected:
  // e.zip is made read-only, gizli.zip is a link to a.zip, d.zip is a folder, and s.zip lies one
  // level down, so each kind can be checked against a mask.
  void SetUp() override {
    for (const char* name :
         {"a.zip", "B.RAR", "c.txt", "e.zip", "f.zip.txt", "zip", ".h.zip", "sub/s.zip"})
      dir_.WriteFile(name, name);
    dir_.MakeFolder("d.zip");
    ASSERT_EQ(::chmod((dir_ / "e.zip").c_str(), 0444), 0);
    ASSERT_EQ(::symlink("a.zip", (dir_ / "gizli.zip").c_str()), 0);
  }

  test::TempDir dir_;
};

TEST_F(MatchingFileNamesTest, NormalFilesMatchingAnyPart) {
  struct Case {
    const char* mask;
    Names names;
  } cases[] = {
      {"*.*", {"a.zip", "B.RAR", "c.txt", "e.zip", "f.zip.txt", "gizli.zip", "zip"}},
      {"*.zip;*.rar;", {"a.zip", "B.RAR", "e.zip", "gizli.zip"}},
      {"*.zip;  *.rar; ", {"a.zip", "B.RAR", "e.zip", "gizli.zip"}},
      {"*.zip;a.*;A.ZIP", {"a.zip", "e.zip", "gizli.zip"}},  // each name once
      {"c.txt", {"c.txt"}},
      {"d.zip;.h.zip", {}},  // a folder and a hidden file
      {"", {}},
      {";;", {}},
  };
  // The whole vector is compared, so the order and the absence of duplicates are checked as well.
  for (const Case& c : cases) EXPECT_EQ(MatchingFileNames(dir_.Path(), c.mask), c.names) << c.mask;
}

TEST_F(MatchingFileNamesTest, AMissingFolderListsNothing) {
  // A missing folder gives an empty list rather than an error.
  EXPECT_TRUE(MatchingFileNames(dir_ / "missing", "*.*").empty());
}

}  // namespace
}  // namespace kovlin
