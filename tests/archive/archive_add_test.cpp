// Adding files found on disk: the search below the base folder, exclusions, the archive file
// itself, duplicates, freshening and replacing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/utils/date_time.h"
#include "archive/utils/file_info.h"
#include "platform/clock.h"
#include "tests/archive/fake_archive.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin::test {
namespace {

using Names = std::vector<std::string>;

Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// root/ a.txt  b.doc  .hidden.txt  sub/c.txt  sub/deep/d.txt  empty/  data.fake (the archive)
class AddFilesTest : public ::testing::Test {
 protected:
  // Builds the tree pictured above with the archive file inside it. The base folder is the temp
  // folder, and storing recurses and strips drives and dots.
  void SetUp() override {
    for (const char* name : {"a.txt", "b.doc", ".hidden.txt", "sub/c.txt", "sub/deep/d.txt"})
      dir_.WriteFile(name, name);
    dir_.MakeFolder("empty");
    archive_path_ = dir_.WriteFile("data.fake", "old archive");
    archive_ = std::make_unique<FakeArchive>(archive_path_);
    archive_->SetBaseDirectory(dir_.Path());
    archive_->SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
  }

  TempDir dir_;
  std::string archive_path_;
  std::unique_ptr<FakeArchive> archive_;
};

TEST_F(AddFilesTest, WildcardAddsTheTreeButNeverTheArchiveItself) {
  const std::string before = CurrentFolder();
  // With attributes 0, no hidden files or folder entries are added, and data.fake is skipped as
  // the archive itself.
  archive_->AddFiles("*.*", 0);
  EXPECT_EQ(archive_->Names(), (Names{"a.txt", "b.doc", "sub/c.txt", "sub/deep/d.txt"}));
  for (int i = 0; i < archive_->Count(); ++i)
    EXPECT_EQ(archive_->ItemList().Items(i)->Action(), actAdd);
  EXPECT_EQ(archive_->ItemList().Items(0)->DiskPath(), dir_ / "a.txt");
  EXPECT_TRUE(archive_->IsDirty());
  EXPECT_EQ(CurrentFolder(), before);
}

TEST_F(AddFilesTest, AttributesAskForHiddenFilesAndFolders) {
  // kAttrHidden adds the dot-file, and kAttrFolder adds folder entries, stored with a trailing
  // slash.
  archive_->AddFiles("*", kAttrHidden | kAttrFolder);
  EXPECT_EQ(Sorted(archive_->Names()), Sorted({".hidden.txt", "a.txt", "b.doc", "empty/", "sub/",
                                               "sub/c.txt", "sub/deep/", "sub/deep/d.txt"}));
}

TEST_F(AddFilesTest, FoldersAreNotSearchedWhenTheFormatCannotStoreThem) {
  // With supports_folders false, kAttrFolder adds no folder entries, but files in subfolders are
  // still found.
  archive_->supports_folders = false;
  archive_->AddFiles("*", kAttrFolder);
  EXPECT_EQ(archive_->Names(), (Names{"a.txt", "b.doc", "sub/c.txt", "sub/deep/d.txt"}));
}

TEST_F(AddFilesTest, MasksAndExclusionsAreSemicolonLists) {
  // Spaces around the separators are ignored, and B.* excludes b.doc despite the case.
  archive_->AddFilesExcept("*.txt ; *.doc", "sub/*.txt; B.*", 0);
  // The exclusion "sub/*.txt" searched recursively finds sub/c.txt and sub/deep/d.txt.
  EXPECT_EQ(archive_->Names(), (Names{"a.txt"}));
}

TEST_F(AddFilesTest, WithoutRecurseOnlyTheBaseFolderIsSearched) {
  // Without soRecurse, sub/c.txt and sub/deep/d.txt are never reached.
  archive_->SetStoreOptions({soStripDrive, soRemoveDots});
  archive_->AddFiles("*.txt", 0);
  EXPECT_EQ(archive_->Names(), (Names{"a.txt"}));
}

TEST_F(AddFilesTest, AnAbsoluteWildcardMaskDoesNotAddTheArchiveEither) {
  archive_->SetStoreOptions({soStripDrive, soRemoveDots});
  // The absolute mask matches only data.fake, which is the archive, so nothing is added.
  archive_->AddFiles(dir_.Path() + "/*.fake", 0);
  EXPECT_EQ(archive_->Count(), 0);
}

TEST_F(AddFilesTest, ARelativeArchiveNameIsRecognisedUnderAWildcard) {
  ScopedCurrentFolder in_dir(dir_.Path());
  FakeArchive archive("data.fake");  // named relative to the current folder
  // A base folder of "." is stored as the absolute current folder.
  archive.SetBaseDirectory(".");
  EXPECT_EQ(archive.BaseDirectory(), dir_.Path());
  archive.AddFiles("*.fake", 0);
  EXPECT_EQ(archive.Count(), 0);
}

// Named explicitly, the archive is recognised as the same file whatever name reaches it; a
// file that only looks like it (same content, other file) is added.
TEST_F(AddFilesTest, TheArchiveIsNeverAddedUnderAnyNameThatReachesIt) {
  // A symbolic link and a hard link give two more names for the archive file.
  ASSERT_EQ(::symlink(archive_path_.c_str(), (dir_ / "link.fake").c_str()), 0);
  ASSERT_EQ(::link(archive_path_.c_str(), (dir_ / "sub/hard.fake").c_str()), 0);
  // Each mask reaches the archive another way: bare, absolute or dot-prefixed, through either
  // link, or by wildcard. A fresh archive per mask keeps one result from hiding another.
  for (const std::string& mask :
       {std::string("data.fake"), archive_path_, std::string("./data.fake"),
        std::string("link.fake"), std::string("sub/hard.fake"), dir_ / "sub/hard.fake",
        std::string("*.fake")}) {
    FakeArchive archive(archive_path_);
    archive.SetBaseDirectory(dir_.Path());
    archive.AddFiles(mask, 0);
    EXPECT_EQ(archive.Names(), (Names{})) << mask;
  }
  // The same bytes in another file must be added, because the check is by file, not by content.
  dir_.WriteFile("copy.fake", "old archive");
  archive_->AddFiles("copy.fake", 0);
  EXPECT_EQ(archive_->Names(), (Names{"copy.fake"}));
}

TEST_F(AddFilesTest, DuplicatesAreReportedAndLeaveTheArchiveClean) {
  // Saving clears the dirty flag, so the test can see that failed adds leave it clear.
  archive_->AddFiles("*.txt", 0);
  archive_->Save();
  ASSERT_FALSE(archive_->IsDirty());
  // Another file whose name differs only in case is the same stored name.
  dir_.WriteFile("A.TXT", "upper case");
  // A.TXT clashes by case and sub/c.txt exactly. Each gives a failure with ptAdd, ecRizozoza and
  // 7, and the count stays 3.
  archive_->AddFiles("A.TXT;sub/c.txt", 0);
  EXPECT_EQ(archive_->failures, (std::vector<Failure>{{"A.TXT", ptAdd, ecRizozoza, 7},
                                                      {"sub/c.txt", ptAdd, ecRizozoza, 7}}));
  EXPECT_EQ(archive_->Count(), 3);
  EXPECT_FALSE(archive_->IsDirty());
}

TEST_F(AddFilesTest, ADeclinedItemIsNotAdded) {
  // Asked once per found item; declining b.doc leaves only a.txt.
  archive_->OnConfirmProcessItem = [](TAbArchive*, TAbArchiveItem* item, TAbProcessType type,
                                      bool& confirm) {
    EXPECT_EQ(type, ptAdd);
    confirm = item->StoredName() != "b.doc";
  };
  archive_->SetStoreOptions({});
  archive_->AddFiles("*.*", 0);
  EXPECT_EQ(archive_->Names(), (Names{"a.txt"}));
}

TEST_F(AddFilesTest, AutoSaveWritesAfterEveryAcceptedChange) {
  // Two accepted adds, a.txt and b.doc, give two WriteArchive calls, and the archive ends clean.
  archive_->SetAutoSave(true);
  archive_->SetStoreOptions({});
  archive_->AddFiles("*.*", 0);
  EXPECT_EQ(archive_->calls, (Names{"WriteArchive", "WriteArchive"}));
  EXPECT_FALSE(archive_->IsDirty());
}

TEST_F(AddFilesTest, FreshenLeavesUnchangedFilesAndMarksChangedOnes) {
  archive_->SetStoreOptions({soStripDrive, soRemoveDots, soRecurse, soFreshen});
  // This first add still stores the three .txt files; the save then gives them a baseline.
  archive_->AddFiles("*.txt", 0);
  archive_->Save();
  archive_->calls.clear();

  archive_->AddFiles("*.txt", 0);  // nothing changed on disk
  for (int i = 0; i < archive_->Count(); ++i)
    EXPECT_EQ(archive_->ItemList().Items(i)->Action(), actNone);
  EXPECT_FALSE(archive_->IsDirty());

  dir_.WriteFile("sub/c.txt", "longer content");  // size changes
  // A new date with the same content is enough to mark a.txt.
  ASSERT_TRUE(SetFileDateTime(dir_ / "a.txt", EncodeDateTime({2001, 2, 3, 4, 5, 6})));  // date
  archive_->AddFiles("*.txt", 0);
  // The items are in the order added: a.txt, sub/c.txt, sub/deep/d.txt.
  EXPECT_EQ(archive_->ItemList().Items(0)->Action(), actFreshen);
  EXPECT_EQ(archive_->ItemList().Items(1)->Action(), actFreshen);
  EXPECT_EQ(archive_->ItemList().Items(2)->Action(), actNone);
  EXPECT_TRUE(archive_->IsDirty());
  EXPECT_TRUE(archive_->failures.empty());
  EXPECT_TRUE(archive_->calls.empty());
}

TEST_F(AddFilesTest, FreshenUsesTheFileThatWasFoundWhenTheStoredNameLostItsFolders) {
  // soStripPath stores only d.txt, so the item must keep the path the search found.
  archive_->SetStoreOptions({soStripPath, soRecurse, soFreshen});
  archive_->AddFiles("sub/deep/*.txt", 0);
  archive_->Save();
  ASSERT_EQ(archive_->Names(), (Names{"d.txt"}));
  dir_.WriteFile("sub/deep/d.txt", "changed!");
  archive_->AddFiles("sub/deep/*.txt", 0);
  EXPECT_TRUE(archive_->failures.empty());
  EXPECT_EQ(archive_->ItemList().Items(0)->Action(), actFreshen);
  EXPECT_EQ(archive_->ItemList().Items(0)->DiskPath(), dir_ / "sub/deep/d.txt");
}

TEST_F(AddFilesTest, ReplaceMarksWithoutLookingAtTheFile) {
  // The file is unchanged, yet soReplace still marks it.
  archive_->SetStoreOptions({soRecurse, soReplace});
  archive_->AddFiles("a.txt", 0);
  archive_->Save();
  archive_->AddFiles("a.txt", 0);
  EXPECT_EQ(archive_->ItemList().Items(0)->Action(), actReplace);
  EXPECT_TRUE(archive_->IsDirty());
}

TEST_F(AddFilesTest, FailuresOfTheSearchStepRestoreTheCurrentFolder) {
  const std::string before = CurrentFolder();
  // Makes the fake's item creation throw EAbFileNotFound in the middle of the search.
  archive_->fail_new_item = true;
  EXPECT_THROW(archive_->AddFiles("*.*", 0), EAbFileNotFound);
  EXPECT_EQ(CurrentFolder(), before);

  // A base folder removed after it was set cannot be entered.
  const std::string gone = dir_.MakeFolder("gone");
  archive_->SetBaseDirectory(gone);
  // The folder is removed after SetBaseDirectory, so AddFiles fails with IoError when it tries to
  // enter it.
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  archive_->fail_new_item = false;
  EXPECT_THROW(archive_->AddFiles("*.*", 0), IoError);
  EXPECT_EQ(CurrentFolder(), before);
}

TEST_F(AddFilesTest, AnInvalidArchiveRefusesToAdd) {
  archive_->SetStatus(statInvalid);
  try {
    archive_->AddFiles("*.*", 0);
    FAIL() << "no exception";
  } catch (const EAbNoArchive& error) {
    EXPECT_STREQ(error.what(), "Archive does not exist - Filename is blank");
  }
}

// --- Freshening and replacing items read from an archive ---

class FreshenIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_.SetBaseDirectory(dir_.Path());
    dir_.WriteFile("top.txt", "12345");
    dir_.WriteFile("sub/deep/nested.txt", "x");
  }
  // An item as read: date, time and size of the disk file.
  TAbArchiveItem* ListLike(const std::string& name, const std::string& disk) {
    // Copying the file's date and size makes a freshen find it unchanged until a test rewrites the
    // file.
    TAbArchiveItem* item = archive_.List(name);
    FileInfo info;
    EXPECT_TRUE(GetFileInfo(disk, info));
    item->SetModifiedAt(info.modified);
    item->SetUnpackedSize(info.size);
    return item;
  }
  TempDir dir_;
  FakeArchive archive_;
};

TEST_F(FreshenIndexTest, ResolvesDiskPathsBelowTheBaseFolder) {
  TAbArchiveItem* item = ListLike("top.txt", dir_ / "top.txt");
  archive_.FreshenIndex(0);
  EXPECT_EQ(item->Action(), actNone);
  EXPECT_EQ(item->DiskPath(), dir_ / "top.txt");

  // With soRecurse a bare name is looked for in every folder below.
  TAbArchiveItem* nested = ListLike("nested.txt", dir_ / "sub/deep/nested.txt");
  archive_.SetStoreOptions({soRecurse});
  // The longer content changes the size, so the item found two folders down is marked.
  dir_.WriteFile("sub/deep/nested.txt", "xy");
  archive_.FreshenIndex(1);
  EXPECT_EQ(nested->DiskPath(), dir_ / "sub/deep/nested.txt");
  EXPECT_EQ(nested->Action(), actFreshen);
}

TEST_F(FreshenIndexTest, AMissingDiskFileIsReportedAndNothingChanges) {
  archive_.List("missing.txt");
  archive_.SetStoreOptions({soRecurse});
  // missing.txt exists nowhere below the base folder, so one failure is reported and nothing is
  // marked.
  archive_.FreshenIndex(0);
  ASSERT_EQ(archive_.failures.size(), 1u);
  EXPECT_EQ(archive_.failures[0].process_type, ptFreshen);
  EXPECT_EQ(archive_.failures[0].error_class, ecFileOpenError);
  EXPECT_EQ(archive_.ItemList().Items(0)->Action(), actNone);
  EXPECT_FALSE(archive_.IsDirty());
}

TEST_F(FreshenIndexTest, APendingItemIsSavedFirst) {
  archive_.List("top.txt", actAdd);
  archive_.SetIsDirty(true);
  // The pending add is written first, with one WriteArchive call, and only then marked actReplace.
  archive_.ReplaceIndex(0);
  EXPECT_EQ(archive_.calls, (Names{"WriteArchive"}));
  EXPECT_EQ(archive_.ItemList().Items(0)->Action(), actReplace);
}

TEST_F(FreshenIndexTest, AnItemRemovedByThatSaveIsLeftAlone) {
  archive_.List("gone.txt", actDelete);
  archive_.List("top.txt");
  archive_.SetIsDirty(true);
  // The save first drops gone.txt, the item at index 0; top.txt moves to index 0 and stays at
  // actNone.
  archive_.ReplaceIndex(0);
  EXPECT_EQ(archive_.Names(), (Names{"top.txt"}));
  EXPECT_EQ(archive_.ItemList().Items(0)->Action(), actNone);
}

TEST_F(FreshenIndexTest, ResolveDiskPathRules) {
  TAbArchiveItem* item = archive_.List("dir/f.txt");
  item->SetDiskPath("/elsewhere/f.txt");
  // With a base folder set, it is joined to the stored name, and the absolute disk path is
  // overridden.
  archive_.ResolveDiskPath(item);
  EXPECT_EQ(item->DiskPath(), dir_ / "dir/f.txt");  // the base folder wins when set

  archive_.SetBaseDirectory("");
  archive_.ResolveDiskPath(item);
  EXPECT_EQ(item->DiskPath(), dir_ / "dir/f.txt");  // then an absolute disk path stays
  item->SetDiskPath("relative/f.txt");
  archive_.ResolveDiskPath(item);
  EXPECT_EQ(item->DiskPath(), "dir/f.txt");  // else the stored name
}

}  // namespace
}  // namespace kovlin::test
