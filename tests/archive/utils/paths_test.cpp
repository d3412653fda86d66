/*
 * Checks the path helpers against tables of inputs and expected results. It covers how a path is
 * classed as absolute, relative or a bare name, when a trailing backslash is added, and where the
 * nth backslash lies. It also covers how a path splits into drive or share, folder and name, and
 * how separators are converted or split. Each test loops over its table and prints the failing
 * input beside the assertion.
 */
#include "archive/utils/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovlin {
namespace {

// Any colon, a double backslash anywhere, or a leading forward slash makes a path absolute. A
// single leading backslash or a double forward slash stays relative. Text with no separator, and
// the empty string, is a bare name.
TEST(PathKind, ColonsDoubleBackslashesAndLeadingSlashesAreAbsolute) {
  struct Case {
    const char* path;
    int expected;
  } cases[] = {
      {"a:b", kPathAbsolute},  // any colon counts
      {"C:\\dir\\f.txt", kPathAbsolute},
      {"\\\\srv\\x", kPathAbsolute},
      {"a\\\\b", kPathAbsolute},  // a double backslash anywhere
      {"/home/u/f.txt", kPathAbsolute},
      {"sub/x", kPathRelative},
      {"sub\\x", kPathRelative},
      {"\\x", kPathRelative},
      {"a//b", kPathRelative},
      {"name.txt", kPathBareName},
      {"", kPathBareName},
  };
  for (const Case& c : cases) EXPECT_EQ(PathKind(c.path), c.expected) << c.path;
}

// The empty path stays empty instead of becoming a lone backslash, and a drive such as "C:" gets
// no backslash after it.
TEST(WithTrailingBackslash, AppendsUnlessEmptyOrEndingInColonOrBackslash) {
  struct Case {
    const char *path, *expected;
  } cases[] = {
      {"C:", "C:"},       {"C:\\dir", "C:\\dir\\"}, {"C:\\", "C:\\"}, {"", ""},
      {"dir\\", "dir\\"}, {"dir/", "dir/\\"},  // a Windows routine: "/" is not its separator
  };
  for (const Case& c : cases) EXPECT_EQ(WithTrailingBackslash(c.path), c.expected) << c.path;
}

// The result is the index of the nth backslash, or the text's length when there are fewer than n.
// In "\\\\srv\\share\\dir" the backslashes sit at 0, 1, 5 and 11, so the fourth gives 11. An n of
// zero gives 0.
TEST(NthBackslashPos, CountsCharactersBeforeTheNthBackslash) {
  struct Case {
    const char* text;
    int n;
    std::size_t expected;
  } cases[] = {
      {"a\\bc\\d", 1, 1},
      {"a\\bc\\d", 2, 4},
      {"a\\bc\\d", 3, 6},  // fewer: the length
      {"\\\\srv\\share\\dir", 4, 11},
      {"", 1, 0},
      {"a\\b", 0, 0},
      {"\\", 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NthBackslashPos(c.text, c.n), c.expected) << c.text;
}

// The drive runs to the first colon ("a:b" gives "a:"), or it is the share "\\srv\share" with its
// first two elements. Forward slashes become backslashes in every part. The folder keeps its
// trailing backslash and, with no drive, its leading one. The name is what follows the last
// separator, so it is empty when the path ends in one.
TEST(SplitFileSpec, SeparatesDriveOrShareFolderAndName) {
  struct Case {
    const char *path, *drive, *folder, *name;
  } cases[] = {
      {"C:\\dir\\f.txt", "C:", "dir\\", "f.txt"},
      {"C:\\f.txt", "C:", "", "f.txt"},
      {"C:f.txt", "C:", "", "f.txt"},
      {"C:\\dir\\", "C:", "dir\\", ""},
      {"a:b", "a:", "", "b"},
      {"\\\\srv\\share\\dir\\f.txt", "\\\\srv\\share", "dir\\", "f.txt"},
      {"\\\\srv\\share\\f.txt", "\\\\srv\\share", "", "f.txt"},
      {"//srv/share/d/f.txt", "\\\\srv\\share", "d\\", "f.txt"},
      {"\\dir\\f.txt", "", "\\dir\\", "f.txt"},  // the leading backslash stays
      {"dir/sub/f.txt", "", "dir\\sub\\", "f.txt"},
      {"/home/u/f.txt", "", "\\home\\u\\", "f.txt"},
      {"f.txt", "", "", "f.txt"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const FileSpec parts = SplitFileSpec(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
  }
}

// Only the drive or share is dropped: ".." steps stay, and forward slashes become backslashes.
TEST(StripDrive, KeepsFolderAndName) {
  struct Case {
    const char *path, *expected;
  } cases[] = {
      {"C:\\a\\..\\b\\c.txt", "a\\..\\b\\c.txt"},
      {"\\\\srv\\share\\x\\y.txt", "x\\y.txt"},
      {"\\x.txt", "\\x.txt"},
      {"C:x.txt", "x.txt"},
      {"sub/x.txt", "sub\\x.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripDrive(c.path), c.expected) << c.path;
}

// Only "..\" with a backslash counts as a step, so a bare "..", "..x" and "../x" are kept whole.
TEST(RemoveLeadingDots, RemovesEveryLeadingParentStep) {
  struct Case {
    const char *path, *expected;
  } cases[] = {
      {"..\\..\\x.txt", "x.txt"},
      {"..\\a\\..\\x", "a\\..\\x"},
      {"..x", "..x"},
      {"..", ".."},
      {"../x", "../x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveLeadingDots(c.path), c.expected) << c.path;
}

// Doubled and trailing separators are converted too, one for one.
TEST(Slashes, TurnEverySeparator) {
  EXPECT_EQ(ToForwardSlashes("\\\\srv\\a\\b/c"), "//srv/a/b/c");
  EXPECT_EQ(ToBackslashes("/a/b\\c/"), "\\a\\b\\c\\");
}

// One trailing backslash adds no element, and a lone "\" gives none. A leading or doubled
// backslash yields an empty element, and a forward slash is not a separator here.
TEST(SplitPath, ListsTheFolderElements) {
  struct Case {
    const char* folder;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"a\\b\\", {"a", "b"}},
      {"a\\b", {"a", "b"}},
      {"a", {"a"}},
      {"\\a", {"", "a"}},
      {"\\", {}},
      {"a\\\\b", {"a", "", "b"}},
      {"a/b", {"a/b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPath(c.folder), c.expected) << c.folder;
}

}  // namespace
}  // namespace kovlin
