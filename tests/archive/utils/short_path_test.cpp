/*
 * Checks ShortPathOf on a temporary tree that holds a hidden folder, a hidden file, an empty
 * folder and a symbolic link to the hidden folder. An existing path comes back as given, with
 * doubled slashes collapsed. A missing folder on the way raises an error whose text is "Path not
 * found". A missing final file, a folder as the last element, or an empty path raises
 * EAbFileNotFound.
 */
#include "archive/utils/short_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "archive/errors.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

class ShortPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("a/.hidden/f.txt", "");
    dir_.WriteFile("a/.secret", "");
    dir_.MakeFolder("a/sub");
    // The relative target ".hidden" resolves inside "a", so "a/link/f.txt" reaches the hidden file
    // through the link.
    ASSERT_EQ(::symlink(".hidden", (dir_ / "a/link").c_str()), 0);
  }

  test::TempDir dir_;
};

TEST_F(ShortPathTest, AnExistingPathIsItsOwnShortForm) {
  struct Case {
    std::string path, expected;
  } cases[] = {
      {dir_ / "a/.hidden/f.txt", dir_ / "a/.hidden/f.txt"},
      {dir_ / "a/.secret", dir_ / "a/.secret"},  // hidden files are found
      {dir_ / "a//.hidden/f.txt", dir_ / "a/.hidden/f.txt"},
      {dir_ / "a/link/f.txt", dir_ / "a/link/f.txt"},  // a linked folder on the way
  };
  for (const Case& c : cases) EXPECT_EQ(ShortPathOf(c.path), c.expected) << c.path;

  // Inside the temporary folder a relative path resolves against it and comes back still relative.
  test::ScopedCurrentFolder here(dir_.Path());
  EXPECT_EQ(ShortPathOf("a/.hidden/f.txt"), "a/.hidden/f.txt");
}

TEST_F(ShortPathTest, AMissingFolderIsPathNotFound) {
  for (const std::string& path : {dir_ / "missing/f.txt", dir_ / "a/missing/deeper/f.txt"}) {
    try {
      ShortPathOf(path);
      ADD_FAILURE() << path << ": no exception";
    } catch (const EAbFileNotFound&) {
      ADD_FAILURE() << path << ": file not found instead of path not found";
    } catch (const EAbException& error) {
      EXPECT_STREQ(error.what(), "Path not found") << path;
    }
  }
}

TEST_F(ShortPathTest, AMissingFileIsFileNotFound) {
  for (const std::string& path :
       {dir_ / "a/missing.txt", dir_ / "a/sub", dir_ / "a/sub/", std::string(),
        // A file on the way passes as a folder element, as a file search finds it too.
        dir_ / "a/.secret/f.txt"}) {
    EXPECT_THROW(ShortPathOf(path), EAbFileNotFound) << path;
  }
}

}  // namespace
}  // namespace kovlin
