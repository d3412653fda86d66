/*
 * Tests two helpers. ForceFolders makes a folder together with every missing parent; when it
 * cannot, it raises IoError carrying the system error number. TempFileName names a file starting
 * with "VMS" in a given folder, creating it empty when asked. When that folder is missing, empty
 * or a file, TempFileName falls back to the TMPDIR folder, and it returns an absolute name even
 * for a relative folder.
 */
#include "archive/utils/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::TempDir;

TEST(ForceFolders, CreatesEveryMissingParent) {
  TempDir dir;
  // The second entry repeats the first, so an existing path is no error. A trailing slash and a
  // doubled slash are both accepted, the latter making d/e.
  const std::string cases[] = {dir / "a/b/c", dir / "a/b/c", dir / "a/x/", dir / "d//e"};
  for (const std::string& path : cases) {
    ForceFolders(path);
    EXPECT_TRUE(FolderExists(path)) << path;
  }
  EXPECT_TRUE(FolderExists(dir / "d/e"));
}

TEST(ForceFolders, RelativePathsStartAtTheCurrentFolder) {
  TempDir dir;
  test::ScopedCurrentFolder here(dir.Path());
  ForceFolders("x/y/z");
  EXPECT_TRUE(FolderExists(dir / "x/y/z"));
  ForceFolders("single");
  EXPECT_TRUE(FolderExists(dir / "single"));
}

// An existing link to a folder is walked through, so the new folder lands in the link's target.
TEST(ForceFolders, LinksToFoldersCountAsFolders) {
  TempDir dir;
  dir.MakeFolder("real");
  ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
  ForceFolders(dir / "link/new");
  EXPECT_TRUE(FolderExists(dir / "real/new"));
}

TEST(ForceFolders, RaisesWhenAFolderCannotBeMade) {
  TempDir dir;
  dir.WriteFile("file", "");
  struct Case {
    std::string path;
    int error;
  } cases[] = {{dir / "file", EEXIST}, {dir / "file/sub", EEXIST}, {"", ENOENT}};
  for (const Case& c : cases) {
    try {
      ForceFolders(c.path);
      ADD_FAILURE() << c.path << ": no exception";
    } catch (const IoError& error) {
      EXPECT_EQ(error.ErrorNumber(), c.error) << c.path;
    }
  }
}

// If text is shorter than start, compare sees fewer characters and returns nonzero, so the helper
// gives false.
bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(TempFileName, CreatesAUniqueFileInTheFolder) {
  TempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 10; ++i) {
    const std::string name = TempFileName(dir.Path(), true);
    EXPECT_TRUE(StartsWith(name, dir.Path() + "/VMS")) << name;
    EXPECT_TRUE(FileExists(name)) << name;
    EXPECT_EQ(FileStatusOf(name)->size, 0);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 10u);
}

TEST(TempFileName, WithoutCreateNamesAFreshUnpredictableFile) {
  TempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 10; ++i) {
    // With create false nothing is made on disk, yet the ten names still differ.
    const std::string name = TempFileName(dir.Path(), false);
    EXPECT_TRUE(StartsWith(name, dir.Path() + "/VMS")) << name;
    EXPECT_FALSE(PathExists(name)) << name;
    // Not a counter: the name is long and random enough that nobody creates it first.
    EXPECT_GE(NamePartOf(name).size(), std::string("VMS").size() + 12) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 10u);
  EXPECT_TRUE(ListFolder(dir.Path(), kAttrAll).empty());
}

TEST(TempFileName, FallsBackToTheTemporaryFolder) {
  TempDir dir;
  TempDir tmp;
  test::ScopedEnv env("TMPDIR", tmp.Path().c_str());
  // A missing folder, an empty name and a regular file each send both modes of TempFileName to
  // TMPDIR.
  for (const std::string& folder : {dir / "missing", std::string(), dir.WriteFile("file", "")}) {
    EXPECT_TRUE(StartsWith(TempFileName(folder, true), tmp.Path() + "/VMS")) << folder;
    EXPECT_TRUE(StartsWith(TempFileName(folder, false), tmp.Path() + "/VMS")) << folder;
  }
}

TEST(TempFileName, GivesAnAbsoluteName) {
  TempDir dir;
  dir.MakeFolder("swap");
  test::ScopedCurrentFolder here(dir.Path());
  const std::string name = TempFileName("swap", true);
  EXPECT_EQ(name.front(), '/');
  // The relative folder is expanded against the current folder, and FolderPartOf keeps its
  // trailing '/'.
  EXPECT_EQ(FolderPartOf(name), ExpandPath("swap") + "/");
  EXPECT_TRUE(FileExists(name));
}

}  // namespace
}  // namespace kovlin
