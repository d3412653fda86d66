/*
 * Checks the file-system layer on Linux. It covers how stat modes and names map onto attribute
 * bits (archive, read-only, hidden, system, folder), and how an attribute mask admits entries to a
 * listing or lookup. Status and existence queries, operations on folders, attributes, times,
 * renames and deletes, path text helpers and temporary files are tested too. ListingTest builds
 * one folder holding files, hidden entries, a read-only file, folders, links and a FIFO; the other
 * tests make what they need in their own TempDir. The last tests check that RemoveStaleTemporaries
 * deletes only temporaries of the exact name form whose writer no longer holds them.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::ScopedEnv;
using test::TempDir;

using test::ScopedCurrentFolder;

// ASSERT in a helper returns only from the helper, so the calling test goes on after a failed
// link.
void MakeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // 07777 keeps the permission, set-id and sticky bits and drops the file type.
  return info.st_mode & 07777;
}

std::vector<std::string> Names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(AttributesOf, MapsStatOntoAttributeBits) {
  // Regular files get Archive, folders get Folder, and other types get System. ReadOnly follows
  // the owner's write bit alone. Hidden comes from a leading dot, except for ., .. and the empty
  // name.
  struct Case {
    mode_t mode;
    const char* name;
    std::uint32_t expected;
  } cases[] = {
      {S_IFREG | 0644, "a.txt", kAttrArchive},
      {S_IFREG | 0444, "a.txt", kAttrArchive | kAttrReadOnly},
      {S_IFREG | 0464, "a.txt", kAttrArchive | kAttrReadOnly},  // only the owner's bit counts
      {S_IFREG | 0644, ".profile", kAttrArchive | kAttrHidden},
      {S_IFDIR | 0755, "dir", kAttrFolder},
      {S_IFDIR | 0555, ".git", kAttrFolder | kAttrHidden | kAttrReadOnly},
      {S_IFDIR | 0755, ".", kAttrFolder},
      {S_IFDIR | 0755, "..", kAttrFolder},
      {S_IFDIR | 0755, "", kAttrFolder},
      {S_IFIFO | 0644, "pipe", kAttrSystem},
      {S_IFCHR | 0666, "null", kAttrSystem},
      {S_IFBLK | 0660, "sda", kAttrSystem},
      {S_IFSOCK | 0755, ".sock", kAttrSystem | kAttrHidden},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttributesOf(c.mode, c.name), c.expected) << std::oct << c.mode << " " << c.name;
  }
}

TEST(AttributesAdmitted, FollowsTheFindRule) {
  struct Case {
    // As the cases show, an entry is admitted only when its Hidden, System and Folder bits all
    // appear in the mask, so a hidden folder needs both bits. ReadOnly and Archive on the entry
    // never keep it out.
    std::uint32_t entry, mask;
    bool expected;
  } cases[] = {
      {kAttrArchive, 0, true},
      {kAttrArchive | kAttrReadOnly, 0, true},  // read-only and archive never keep one out
      {0, 0, true},
      {kAttrArchive | kAttrHidden, 0, false},
      {kAttrArchive | kAttrHidden, kAttrHidden, true},
      {kAttrSystem, kAttrHidden, false},
      {kAttrSystem, kAttrSystem, true},
      {kAttrFolder, 0, false},
      {kAttrFolder, kAttrFolder, true},
      {kAttrFolder | kAttrHidden, kAttrFolder, false},  // needs both flags
      {kAttrFolder | kAttrHidden, kAttrFolder | kAttrHidden, true},
      {kAttrVolumeLabel, kAttrAllButFolder, true},
      {kAttrFolder, kAttrAllButFolder, false},
      {kAttrFolder | kAttrHidden | kAttrSystem, kAttrAll, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttributesAdmitted(c.entry, c.mask), c.expected)
        << std::hex << c.entry << " mask " << c.mask;
  }
}

// A folder with one entry of every kind the listing treats differently.
class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // b.txt is written before a.txt; the listings below still expect name order.
    dir_.WriteFile("b.txt", "bb");
    dir_.WriteFile("a.txt", "a");
    dir_.WriteFile(".hidden", "h");
    // locked.txt is then set to 0444, which removes the owner's write bit and so makes the file
    // read-only.
    dir_.WriteFile("locked.txt", "l");
    ::chmod((dir_ / "locked.txt").c_str(), 0444);
    dir_.MakeFolder("sub");
    dir_.MakeFolder(".cache");
    // The link targets are relative, so they resolve inside dir_; broken points at nothing.
    MakeLink("b.txt", dir_ / "link.txt");
    MakeLink("sub", dir_ / "link_dir");
    MakeLink("missing", dir_ / "broken");
    // The FIFO is the one entry here that maps to System.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  }

  TempDir dir_;
};

TEST_F(ListingTest, AttributeMaskChoosesTheEntries) {
  // Expected names are in byte order, dot names first. link_dir and broken appear under no mask,
  // and link.txt shows up as a plain file.
  struct Case {
    std::uint32_t mask;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {"a.txt", "b.txt", "link.txt", "locked.txt"}},
      {kAttrReadOnly | kAttrArchive, {"a.txt", "b.txt", "link.txt", "locked.txt"}},
      {kAttrHidden, {".hidden", "a.txt", "b.txt", "link.txt", "locked.txt"}},
      {kAttrFolder, {"a.txt", "b.txt", "link.txt", "locked.txt", "sub"}},
      {kAttrSystem, {"a.txt", "b.txt", "link.txt", "locked.txt", "pipe"}},
      {kAttrAll, {".cache", ".hidden", "a.txt", "b.txt", "link.txt", "locked.txt", "pipe", "sub"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(ListFolder(dir_.Path(), c.mask)), c.expected) << std::hex << c.mask;
  }
}

TEST_F(ListingTest, EntriesCarryTheirStatus) {
  std::vector<FolderEntry> entries = ListFolder(dir_.Path(), kAttrAll);
  // A name that is not listed records a failure and yields a default status, so the remaining
  // checks fail instead of stopping the test.
  auto find = [&](const std::string& name) {
    for (const FolderEntry& entry : entries)
      if (entry.name == name) return entry.status;
    ADD_FAILURE() << name << " not listed";
    return FileStatus{};
  };
  EXPECT_EQ(find("a.txt").attributes, kAttrArchive);
  EXPECT_EQ(find("a.txt").size, 1);
  EXPECT_TRUE(S_ISREG(find("a.txt").mode));
  // A link to a file is the file it points to, under the link's name.
  EXPECT_EQ(find("link.txt").attributes, kAttrArchive);
  EXPECT_EQ(find("link.txt").size, 2);
  EXPECT_EQ(find("locked.txt").attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(find(".hidden").attributes, kAttrArchive | kAttrHidden);
  EXPECT_EQ(find(".cache").attributes, kAttrFolder | kAttrHidden);
  EXPECT_EQ(find("sub").attributes, kAttrFolder);
  // A folder reports size 0.
  EXPECT_EQ(find("sub").size, 0);
  EXPECT_EQ(find("pipe").attributes, kAttrSystem);
}

TEST_F(ListingTest, EmptyFolderPathMeansTheCurrentFolder) {
  ScopedCurrentFolder here(dir_.Path());
  EXPECT_EQ(Names(ListFolder("", 0)),
            (std::vector<std::string>{"a.txt", "b.txt", "link.txt", "locked.txt"}));
  // A missing folder, or a path to a file, gives an empty list rather than an exception.
  EXPECT_TRUE(ListFolder(dir_ / "missing", kAttrAll).empty());
  EXPECT_TRUE(ListFolder(dir_ / "a.txt", kAttrAll).empty());
}

TEST_F(ListingTest, FindEntryLooksUpOneName) {
  struct Case {
    std::string path;
    std::uint32_t mask;
    const char* expected;  // nullptr: nothing found
  } cases[] = {
      {dir_ / "a.txt", 0, "a.txt"},
      {dir_ / "A.TXT", 0, nullptr},  // exact names: Linux keeps both spellings apart
      {dir_ / "sub", 0, nullptr},
      {dir_ / "sub", kAttrFolder, "sub"},
      {dir_ / "sub/", kAttrFolder, nullptr},
      {dir_ / ".hidden", 0, nullptr},
      {dir_ / ".hidden", kAttrHidden, ".hidden"},
      {dir_ / "link.txt", 0, "link.txt"},
      {dir_ / "link_dir", kAttrAll, nullptr},
      {dir_ / "broken", kAttrAll, nullptr},
      {dir_ / "missing", kAttrAll, nullptr},
      {"", kAttrAll, nullptr},
  };
  // Names must match exactly. A folder needs Folder in the mask and is not found with a trailing
  // slash. A link to a folder or a broken link is not found even with every bit set.
  for (const Case& c : cases) {
    const auto entry = FindEntry(c.path, c.mask);
    if (c.expected) {
      ASSERT_TRUE(entry.has_value()) << c.path;
      EXPECT_EQ(entry->name, c.expected);
    } else {
      EXPECT_FALSE(entry.has_value()) << c.path;
    }
  }
  ScopedCurrentFolder here(dir_.Path());
  // A relative path is resolved against the current folder.
  EXPECT_EQ(FindEntry("b.txt", 0)->status.size, 2);
}

TEST(FileStatusOf, ReportsSizeTimeAndAttributes) {
  TempDir dir;
  const std::string file = dir.WriteFile(".config", "12345");
  // The time is set first so that modified can be checked against a known value.
  ASSERT_TRUE(SetModificationTime(file, 1000000001));
  const auto status = FileStatusOf(file);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->size, 5);
  EXPECT_EQ(status->modified, 1000000001);
  EXPECT_EQ(status->attributes, kAttrArchive | kAttrHidden);
  EXPECT_TRUE(S_ISREG(status->mode));

  const std::string folder = dir.MakeFolder(".git");
  // Unlike FindEntry, FileStatusOf accepts a folder path that ends in a slash.
  EXPECT_EQ(FileStatusOf(folder + "/")->attributes, kAttrFolder | kAttrHidden);
  EXPECT_FALSE(FileStatusOf(dir / "missing").has_value());
  EXPECT_FALSE(FileStatusOf("").has_value());
}

TEST(FileStatusOf, ExistenceTests) {
  TempDir dir;
  const std::string file = dir.WriteFile("f", "");
  MakeLink(dir.Path(), dir / "link_dir");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FolderExists(file));
  EXPECT_TRUE(FolderExists(dir.Path()));
  // FolderExists follows a link to a folder.
  EXPECT_TRUE(FolderExists(dir / "link_dir"));
  EXPECT_FALSE(FileExists(dir.Path()));
  EXPECT_TRUE(PathExists(file));
  EXPECT_FALSE(PathExists(dir / "missing"));
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_FALSE(FolderExists(dir / "missing"));
}

TEST(CurrentFolder, ChangesAndReportsFailures) {
  TempDir dir;
  // CurrentFolder reports the resolved path, so it is compared with the canonical form of the test
  // folder.
  const std::string canonical = std::filesystem::canonical(dir.Path()).string();
  {
    ScopedCurrentFolder here(dir.Path());
    EXPECT_EQ(CurrentFolder(), canonical);
  }
  // Leaving the block restores the earlier current folder.
  EXPECT_NE(CurrentFolder(), canonical);
  try {
    SetCurrentFolder(dir / "missing");
    FAIL() << "no exception";
  } catch (const IoError& error) {
    // The IoError carries the errno of the failed call.
    EXPECT_EQ(error.ErrorNumber(), ENOENT);
  }
}

TEST(CreateFolder, CreatesOneLevelAndRaises) {
  TempDir dir;
  CreateFolder(dir / "new");
  EXPECT_TRUE(FolderExists(dir / "new"));
  struct Case {
    std::string path;
    int error;
  } failures[] = {{dir / "new", EEXIST}, {dir / "no/parent", ENOENT}};
  for (const Case& c : failures) {
    try {
      CreateFolder(c.path);
      ADD_FAILURE() << c.path << ": no exception";
    } catch (const IoError& error) {
      EXPECT_EQ(error.ErrorNumber(), c.error) << c.path;
    }
  }
}

TEST(ChangeAttributes, MapsReadOnlyOntoWriteBits) {
  TempDir dir;
  const std::string file = dir.WriteFile("f", "x");
  ::chmod(file.c_str(), 0664);
  // ChangeAttributes returns 0 on success and the errno otherwise, as with ENOENT for the missing
  // path below.
  EXPECT_EQ(ChangeAttributes(file, kAttrReadOnly | kAttrArchive), 0);
  // Read-only clears every write bit, so 0664 becomes 0444.
  EXPECT_EQ(ModeOf(file), 0444u);
  EXPECT_EQ(FileStatusOf(file)->attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(ChangeAttributes(file, kAttrArchive | kAttrHidden | kAttrSystem), 0);
  EXPECT_EQ(ModeOf(file), 0644u);  // the owner gets write back; the rest is ignored
  // Attributes of 0 leave the mode at 0644.
  EXPECT_EQ(ChangeAttributes(file, 0), 0);
  EXPECT_EQ(ModeOf(file), 0644u);

  // Read-only never stopped files being made in a folder, so folders keep their write bits.
  const std::string folder = dir.MakeFolder("d");
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(ChangeAttributes(folder, kAttrFolder | kAttrReadOnly), 0);
  EXPECT_EQ(ModeOf(folder), 0755u);

  EXPECT_EQ(ChangeAttributes(dir / "missing", kAttrReadOnly), ENOENT);
}

TEST(FileOperations, SetTimeDeleteAndRename) {
  TempDir dir;
  const std::string file = dir.WriteFile("f", "x");
  EXPECT_TRUE(SetModificationTime(file, 315532800));  // 1980-01-01 00:00 UTC
  EXPECT_EQ(FileStatusOf(file)->modified, 315532800);
  // A missing file gives false rather than an exception.
  EXPECT_FALSE(SetModificationTime(dir / "missing", 0));

  EXPECT_TRUE(RenameFile(file, dir / "g"));
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(test::ReadFile(dir / "g"), "x");
  EXPECT_FALSE(RenameFile(dir / "missing", dir / "h"));
  EXPECT_TRUE(DeleteFile(dir / "g"));
  EXPECT_FALSE(PathExists(dir / "g"));
  // Deleting a file that is already gone fails.
  EXPECT_FALSE(DeleteFile(dir / "g"));
}

TEST(ExpandPath, ResolvesByTextAlone) {
  TempDir dir;
  dir.MakeFolder("cwd");
  ScopedCurrentFolder here(dir / "cwd");
  const std::string cwd = CurrentFolder();
  // The parent is cut from the current folder at its last slash.
  const std::string parent = cwd.substr(0, cwd.rfind('/'));
  // Dot and dot-dot segments and doubled slashes are removed, while a trailing slash stays. ..
  // never climbs above /. Relative paths are joined to the current folder, and the empty path
  // stays empty.
  struct Case {
    std::string path, expected;
  } cases[] = {
      {"", ""},     {"/", "/"},        {"/a/./b/../c", "/a/c"},       {"/a//b/", "/a/b/"},
      {"/..", "/"}, {"/a/..", "/"},    {"x/y.zip", cwd + "/x/y.zip"}, {"../x", parent + "/x"},
      {".", cwd},   {"./", cwd + "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPath(c.path), c.expected) << c.path;
}

TEST(PathParts, SplitAtTheLastSlash) {
  struct Case {
    const char *path, *folder, *name, *with_slash;
  } cases[] = {
      {"/a/b.txt", "/a/", "b.txt", "/a/b.txt/"},
      {"b.txt", "", "b.txt", "b.txt/"},
      {"/a/", "/a/", "", "/a/"},
      {"/", "/", "", "/"},
      {"", "", "", ""},
      {"a\\b", "", "a\\b", "a\\b/"},  // a backslash is part of a name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPartOf(c.path), c.folder) << c.path;
    EXPECT_EQ(NamePartOf(c.path), c.name) << c.path;
    // WithTrailingSlash adds one slash unless the path is empty or already ends with one.
    EXPECT_EQ(WithTrailingSlash(c.path), c.with_slash) << c.path;
  }
}

TEST(TempFolder, ComesFromTmpdirElseTmp) {
  {
    ScopedEnv env("TMPDIR", "/var/tmp/");
    // A trailing slash is removed from TMPDIR.
    EXPECT_EQ(TempFolder(), "/var/tmp");
  }
  {
    ScopedEnv env("TMPDIR", "");
    // An empty TMPDIR counts as unset.
    EXPECT_EQ(TempFolder(), "/tmp");
  }
  {
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(TempFolder(), "/tmp");
  }
}

TEST(TempFiles, CreateTempFileMakesAPrivateEmptyFile) {
  TempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    // Each call makes a new empty file with the prefix VMS, the suffix .tmp and mode 0600; twenty
    // calls must give twenty different names.
    const std::string name = CreateTempFile(dir.Path(), "VMS");
    EXPECT_EQ(FolderPartOf(name), dir.Path() + "/");
    EXPECT_EQ(NamePartOf(name).rfind("VMS", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_EQ(FileStatusOf(name)->size, 0);
    EXPECT_EQ(ModeOf(name), 0600u);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
  // A folder given with a trailing slash does not get a doubled slash.
  EXPECT_EQ(FolderPartOf(CreateTempFile(dir.Path() + "/", "p")), dir.Path() + "/");
  try {
    // A missing folder throws IoError with ENOENT.
    CreateTempFile(dir / "missing", "VMS");
    FAIL() << "no exception";
  } catch (const IoError& error) {
    EXPECT_EQ(error.ErrorNumber(), ENOENT);
  }
}

TEST(TempFiles, UniqueTempNameCreatesNothing) {
  TempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const std::string name = UniqueTempName(dir.Path(), "VMS");
    EXPECT_EQ(FolderPartOf(name), dir.Path() + "/");
    EXPECT_EQ(NamePartOf(name).rfind("VMS", 0), 0u) << name;
    // The name is only chosen, so nothing exists at it yet.
    EXPECT_FALSE(PathExists(name));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
  // Twenty names leave the folder empty.
  EXPECT_TRUE(ListFolder(dir.Path(), kAttrAll).empty());
}

// The folder never shows the file, which holds what is written to it; no folder, no file.
TEST(TempFiles, AnUnnamedFileLeavesNothingInItsFolder) {
  TempDir dir;
  // The descriptor is the only way to reach the file, and ASSERT ends the test if one cannot be
  // made.
  const int fd = OpenUnnamedFile(dir.Path(), 0600);
  ASSERT_GE(fd, 0) << "the test folder's file system makes unnamed files";
  EXPECT_EQ(::pwrite(fd, "abc", 3, 0), 3);
  char back[3] = {};
  EXPECT_EQ(::pread(fd, back, 3, 0), 3);
  EXPECT_EQ(std::string(back, 3), "abc");
  // While the descriptor is open, the folder still lists nothing.
  EXPECT_TRUE(ListFolder(dir.Path(), kAttrAll).empty());
  ::close(fd);
  // A missing folder gives -1 rather than an exception.
  EXPECT_EQ(OpenUnnamedFile(dir / "missing", 0600), -1);
}

TEST(TempFiles, AnEmptyFolderMeansTheTemporaryFolder) {
  TempDir dir;
  // With TMPDIR pointing at the test folder, an empty folder argument must put both names there.
  ScopedEnv env("TMPDIR", dir.Path().c_str());
  EXPECT_EQ(FolderPartOf(CreateTempFile("", "VMS")), dir.Path() + "/");
  EXPECT_EQ(FolderPartOf(UniqueTempName("", "VMS")), dir.Path() + "/");
}

// The names of everything in the folder.
std::set<std::string> Listing(const std::string& folder) {
  // std::filesystem lists links, folders and files alike, with no attribute mask as ListFolder
  // has.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(LockedTempFiles, OnlyUnlockedFilesOfTheExactFormAreRemoved) {
  TempDir dir;
  std::string live;
  // live receives the new file's path, and the descriptor holds the lock that marks the file as in
  // use.
  const int fd = CreateLockedTempFile(dir.Path(), "a.zip.", 0600, live);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ModeOf(live) & 0700, 0600u);
  // The prefix, twelve letters and digits, then .tmp: as an unlocked regular file, this is the one
  // entry the first pass must remove.
  dir.WriteFile("a.zip.ABCDEFGHijk1.tmp", "left by a killed save");
  const std::set<std::string> kept = {
      NamePartOf(live),         // its writer holds it
      "a.zip",                  // the archive itself
      "a.zip.ABCDEFGHijk.tmp",  // one character short
      "a.zip.ABCDEFGHijk12.tmp",
      "a.zip.ABCDEFGH-jk1.tmp",  // not of the random alphabet
      "a.zip.ABCDEFGHijk1.tmpx",
      "b.zip.ABCDEFGHijk1.tmp",  // another prefix
      "a.zip.LINKLINKLINK.tmp",  // a link of the right form
      "a.zip.DIRDIRDIRDIR.tmp",  // a folder of the right form
  };
  for (const std::string& name : kept) {
    // The live file exists already.
    if (name == NamePartOf(live)) continue;
    if (name == "a.zip.LINKLINKLINK.tmp") {
      MakeLink("a.zip", dir / name);
    } else if (name == "a.zip.DIRDIRDIRDIR.tmp") {
      ASSERT_EQ(::mkdir((dir / name).c_str(), 0700), 0);
    } else {
      dir.WriteFile(name, "not ours");
    }
  }
  // The first pass leaves the locked file, so the folder holds exactly the kept names.
  RemoveStaleTemporaries(dir.Path(), "a.zip.");
  EXPECT_EQ(Listing(dir.Path()), kept);
  ::close(fd);
  // Closing the descriptor released the lock, so the second pass removes the live file as well.
  RemoveStaleTemporaries(dir.Path(), "a.zip.");
  std::set<std::string> without_live = kept;
  without_live.erase(NamePartOf(live));
  EXPECT_EQ(Listing(dir.Path()), without_live);
}

TEST(LockedTempFiles, TheFileOfAKilledWriterBecomesRemovable) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child takes the lock in another process, reports through the pipe, then waits to be
  // killed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string name;
    CreateLockedTempFile(dir.Path(), ".kovlin-", 0666, name);
    const char done = 1;
    static_cast<void>(::write(ready[1], &done, 1));
    // pause never returns on its own here, so the child holds its file until it is killed.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char done = 0;
  // The read blocks until the child has written, so the file exists before the parent lists the
  // folder.
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(Listing(dir.Path()).size(), 1u);
  RemoveStaleTemporaries(dir.Path(), ".kovlin-");
  EXPECT_EQ(Listing(dir.Path()).size(), 1u) << "the writer still lives";
  ::kill(child, SIGKILL);
  // SIGKILL gives the child no chance to remove its file, and waitpid makes sure the child has
  // ended before the next pass.
  int status = 0;
  ::waitpid(child, &status, 0);
  RemoveStaleTemporaries(dir.Path(), ".kovlin-");
  // With its writer dead, the file is removed.
  EXPECT_TRUE(Listing(dir.Path()).empty());
}

}  // namespace
}  // namespace kovlin
