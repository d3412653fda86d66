#include "commands/folder_size.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/commands/sparse_file.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

class CountFolderBytesTest : public ::testing::Test {
 protected:
  std::string Folder(const std::string& relative) { return dir_.MakeFolder(relative); }
  void File(const std::string& relative, std::size_t size) {
    dir_.WriteFile(relative, std::string(size, 'x'));
  }

  test::TempDir dir_;
};

TEST_F(CountFolderBytesTest, CountsEveryFileBelowAPlainFolder) {
  const std::string folder = Folder("proj");
  File("proj/a.txt", 10);
  File("proj/.hidden", 5);  // hidden files count; only hidden folders are skipped
  File("proj/sub/b.txt", 20);
  File("proj/sub/deeper/c.txt", 7);
  EXPECT_EQ(CountFolderBytes(folder), 42);
}

TEST_F(CountFolderBytesTest, SubfoldersWithMoreThanTheFolderFlagAddNothing) {
  const std::string folder = Folder("proj");
  File("proj/a.txt", 10);
  File("proj/.dotted/b.txt", 100);        // hidden (0x12)
  File("proj/locked/c.txt", 1000);        // read-only (0x11)
  File("proj/plain/locked_file.txt", 3);  // a read-only file still counts
  ASSERT_EQ(::chmod((dir_ / "proj/locked").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((dir_ / "proj/plain/locked_file.txt").c_str(), 0444), 0);
  EXPECT_EQ(CountFolderBytes(folder), 13);
}

TEST_F(CountFolderBytesTest, AFolderThatDoesNotQualifyCountsNothing) {
  File("locked/a.txt", 10);
  File(".dotted/a.txt", 10);
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0555), 0);
  EXPECT_EQ(CountFolderBytes(dir_ / "locked"), 0);
  EXPECT_EQ(CountFolderBytes(dir_ / ".dotted"), 0);
  EXPECT_EQ(CountFolderBytes(Folder("empty")), 0);
  EXPECT_EQ(CountFolderBytes(dir_ / "missing"), 0);
  EXPECT_EQ(CountFolderBytes("/"), 0);  // the root names no entry
}

// "*" and "?" are ordinary characters in a folder's name: the named folder alone counts, never
// the siblings such a name would match as a mask.
TEST_F(CountFolderBytesTest, AFolderNamedLikeAMaskCountsOnlyItself) {
  File("a*/x.txt", 10);
  File("a*/sub/y.txt", 1);
  File("ab/big.txt", 1000);
  File("a?c/z.txt", 3);
  File("abc/big.txt", 500);
  File("*/q.txt", 7);
  EXPECT_EQ(CountFolderBytes(dir_ / "a*"), 11);
  EXPECT_EQ(CountFolderBytes(dir_ / "a?c"), 3);
  EXPECT_EQ(CountFolderBytes(dir_ / "*"), 7);
  EXPECT_EQ(CountFolderBytes(dir_ / "a*b"), 0);  // a mask matching "ab" names nothing here
}

TEST_F(CountFolderBytesTest, LinksToFoldersAreNotFollowed) {
  const std::string folder = Folder("proj");
  File("proj/a.txt", 10);
  File("elsewhere/big.txt", 500);
  ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (dir_ / "proj/link").c_str()), 0);
  EXPECT_EQ(CountFolderBytes(folder), 10);
}

// The total is exact however large the folder: a 32-bit one wrapped, turning 2.2 GB negative and
// 4.4 GB into a small positive total.
TEST_F(CountFolderBytesTest, TheTotalIsExactPast32Bits) {
  struct Case {
    std::int64_t first;
    std::int64_t second;
  } cases[] = {
      {1'000'000'000, 0},
      {2'147'483'647, 1},
      {1'100'000'000, 1'100'000'000},  // 2.2 GB
      {3'000'000'000, 0},
      {2'147'483'648, 2'147'483'648},        // exactly 2^32
      {2'200'000'000, 2'200'000'000},        // 4.4 GB
      {4'294'967'296 + 100, 5'000'000'000},  // files over 4 GiB count whole
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string folder = dir.MakeFolder("big");
    test::MakeSparseFile(folder + "/one", c.first);
    dir.MakeFolder("big/sub");
    test::MakeSparseFile(folder + "/sub/two", c.second);
    EXPECT_EQ(CountFolderBytes(folder), c.first + c.second) << c.first << " + " << c.second;
  }
}

}  // namespace
}  // namespace kovlin
