/*
 * Tests cover the helpers between archive names and the disk. These include classifying and
 * joining disk paths, shortening long paths for messages, checking a path against the system's
 * name and length limits, dropping drive and share prefixes, and reducing a stored name to a
 * relative path that can be placed. Other tests look at entries without following links and check
 * that a scoped switch of the current folder comes back to the former one, even when that folder
 * was removed in the meantime.
 */
#include "archive/archive_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

// On disk only "/" separates parts. Joining onto "/" does not double the separator, and an empty
// base returns the name alone.
TEST(ArchivePathsTest, DiskPathKindAndJoin) {
  EXPECT_EQ(DiskPathKind("a.txt"), kPathBareName);
  EXPECT_EQ(DiskPathKind("a\\b.txt"), kPathBareName);  // "\" is part of a name on disk
  EXPECT_EQ(DiskPathKind("a/b.txt"), kPathRelative);
  EXPECT_EQ(DiskPathKind("/a"), kPathAbsolute);
  EXPECT_EQ(JoinDiskPath("/base", "a"), "/base/a");
  EXPECT_EQ(JoinDiskPath("/", "a"), "/a");
  EXPECT_EQ(JoinDiskPath("", "a"), "a");
}

// With 40 bytes, 18 a's, "...", 11 z's and the 8-byte "/end.txt" come to 40, so more of the start
// is kept than of the end. The cut of 2-byte "ş" gives 19 bytes: four whole characters on each
// side.
TEST(ArchivePathsTest, LongTextsAreShortenedInTheirMiddle) {
  EXPECT_EQ(ShortenedForMessage("short/name.txt"), "short/name.txt");
  const std::string deep = std::string(300, 'a') + "/" + std::string(300, 'z') + "/end.txt";
  const std::string shown = ShortenedForMessage(deep, 40);
  EXPECT_EQ(shown, std::string(18, 'a') + "..." + std::string(11, 'z') + "/end.txt");
  EXPECT_EQ(shown.size(), 40u);
  // A cut never splits a character: "ş" is two bytes.
  std::string turkish;
  for (int i = 0; i < 100; ++i) turkish += "ş";
  const std::string cut = ShortenedForMessage(turkish, 21);
  EXPECT_EQ(cut, "şşşş...şşşş");
}

// One name part may have 255 bytes but not 256. A path of 4096 bytes or more is refused because
// the terminating NUL also counts against PATH_MAX, while a 4000-byte prefix fits.
TEST(ArchivePathsTest, PathsTheSystemCannotNameAreToldBeforehand) {
  test::TempDir dir;
  EXPECT_TRUE(PathFitsTheSystem(dir.Path(), dir / "a/b/c.txt"));
  EXPECT_TRUE(PathFitsTheSystem(dir.Path(), dir / std::string(255, 'n')));
  EXPECT_FALSE(PathFitsTheSystem(dir.Path(), dir / std::string(256, 'n')));
  std::string deep = dir.Path();
  while (deep.size() < 4096) deep += "/d";  // PATH_MAX counts the NUL as well
  EXPECT_FALSE(PathFitsTheSystem(dir.Path(), deep));
  EXPECT_TRUE(PathFitsTheSystem(dir.Path(), deep.substr(0, 4000)));
}

// A drive letter is dropped only at the start, and a digit before ":" is not a drive.
// "//server/share" goes, leaving "/a". The backslash form is left unchanged.
TEST(ArchivePathsTest, StripDiskDrive) {
  EXPECT_EQ(StripDiskDrive("C:/a/b"), "/a/b");
  EXPECT_EQ(StripDiskDrive("c:a"), "a");
  EXPECT_EQ(StripDiskDrive("//server/share/a"), "/a");
  EXPECT_EQ(StripDiskDrive("/a/C:/b"), "/a/C:/b");
  EXPECT_EQ(StripDiskDrive("\\\\server\\share\\a"), "\\\\server\\share\\a");
  EXPECT_EQ(StripDiskDrive("1:/a"), "1:/a");
}

// Here "\" and "/" both separate, and without paths only the last part stays. "\\?\C:\x.txt" loses
// server "?" and share "C:". A ":" makes a name unplaceable only when it sits in a part that is
// kept.
TEST(ArchivePathsTest, PlaceableRelativePath) {
  EXPECT_EQ(PlaceableRelativePath("a\\b/c.txt", true), "a/b/c.txt");
  EXPECT_EQ(PlaceableRelativePath("a\\b/c.txt", false), "c.txt");
  EXPECT_EQ(PlaceableRelativePath("\\\\?\\C:\\x.txt", true), "x.txt");  // share "\\?\C:"
  EXPECT_EQ(PlaceableRelativePath("dir/", true), "dir");
  EXPECT_EQ(PlaceableRelativePath("dir/", false), std::nullopt);  // no file name
  EXPECT_EQ(PlaceableRelativePath("a/b:c/d", true), std::nullopt);
  EXPECT_EQ(PlaceableRelativePath("a/b:c/d", false), "d");
  EXPECT_EQ(PlaceableRelativePath("", true), std::nullopt);
  EXPECT_EQ(PlaceableRelativePath("...", true), "...");  // only ".." is special
}

// A dangling link counts as an existing entry, and a link to a folder is not a real folder.
TEST(ArchivePathsTest, EntriesAreSeenWithoutFollowingLinks) {
  test::TempDir dir;
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path().c_str(), (dir / "to_folder").c_str()), 0);
  EXPECT_TRUE(EntryExistsAt(dir / "dangling"));
  EXPECT_FALSE(EntryExistsAt(dir / "missing"));
  EXPECT_TRUE(RealFolderAt(dir.Path()));
  EXPECT_FALSE(RealFolderAt(dir / "to_folder"));
}

// The switch restores the former folder on leaving scope even after that folder has been removed,
// where CurrentFolder then raises IoError. A missing target raises without changing folders, and
// an empty path changes nothing.
TEST(ArchivePathsTest, CurrentFolderSwitchComesBackEvenToARemovedFolder) {
  test::TempDir dir;
  const std::string before = CurrentFolder();
  const std::string doomed = dir.MakeFolder("doomed");
  const std::string target = dir.MakeFolder("target");
  {
    CurrentFolderSwitch into_doomed(doomed);
    ASSERT_EQ(::rmdir(doomed.c_str()), 0);
    {
      CurrentFolderSwitch into_target(target);
      EXPECT_EQ(CurrentFolder(), target);
    }
    EXPECT_THROW(CurrentFolder(), IoError);  // back in the removed folder
  }
  EXPECT_EQ(CurrentFolder(), before);
  EXPECT_THROW(CurrentFolderSwitch(dir / "missing"), IoError);
  EXPECT_EQ(CurrentFolder(), before);
  { CurrentFolderSwitch nothing(""); }
  EXPECT_EQ(CurrentFolder(), before);
}

}  // namespace
}  // namespace kovlin
