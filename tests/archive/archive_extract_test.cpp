// Extracting: which items, where they land (always inside the base folder), folders, overwrites,
// failures and aborts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/interruption.h"
#include "tests/archive/fake_archive.h"
#include "tests/support/temp_dir.h"

namespace kovlin::test {
namespace {

using Names = std::vector<std::string>;

// Each test gets a fresh temporary folder whose "out" subfolder is the archive's base directory,
// so files that land in the base can be told apart from anything written beside it in the
// temporary root.
class ExtractTest : public ::testing::Test {
 protected:
  // This has to run before any test lists items, because relative targets are placed below
  // whatever base directory is set at extraction time.
  void SetUp() override {
    base_ = dir_.MakeFolder("out");
    archive_.SetBaseDirectory(base_);
  }
  // Out gives the absolute path that is expected both in `extracted` records and on disk; for
  // example, Out("docs/a.txt") is base_ + "/docs/a.txt".
  std::string Out(const std::string& relative) const { return base_ + "/" + relative; }

  // Members are destroyed in reverse order, so archive_ goes first and the temporary folder it
  // wrote into outlives it.
  TempDir dir_;
  std::string base_;
  FakeArchive archive_;
};

// With both options, the folder item "docs/" becomes a real folder and docs/a.txt keeps its stored
// path below the base.
TEST_F(ExtractTest, RestoresFoldersWithBothOptions) {
  archive_.List("docs/", actNone);
  archive_.List("docs/a.txt", actNone, "alpha");
  archive_.List("b.txt", actNone, "beta");
  archive_.SetExtractOptions({eoCreateDirs, eoRestorePath});
  archive_.ExtractFiles("*.*");
  EXPECT_TRUE(FolderExists(Out("docs")));
  EXPECT_EQ(ReadFile(Out("docs/a.txt")), "alpha");
  EXPECT_EQ(ReadFile(Out("b.txt")), "beta");
  EXPECT_TRUE(archive_.failures.empty());
}

// Without eoRestorePath only the last name part is kept: "docs/deep/a.txt" goes to Out("a.txt").
// The folder item "docs/" has no file name left to place, so it yields no record and no folder.
TEST_F(ExtractTest, WithoutRestorePathFoldersAreSkippedAndFilesLandInTheBase) {
  archive_.List("docs/", actNone);
  archive_.List("docs/deep/a.txt", actNone, "alpha");
  archive_.SetExtractOptions({eoCreateDirs});
  archive_.ExtractFiles("*.*");
  // Each `extracted` entry has the form "stored name -> target path".
  EXPECT_EQ(archive_.extracted, (Names{"docs/deep/a.txt -> " + Out("a.txt")}));
  EXPECT_FALSE(PathExists(Out("docs")));
}

// Without eoCreateDirs, "sub/b.txt" needs a missing folder. EAbNoSuchDirectory then ends the whole
// run instead of being kept as one item's failure, so a.txt, listed earlier, is on disk and c.txt,
// listed later, is never written.
TEST_F(ExtractTest, WithoutCreateDirsAMissingFolderEndsTheExtraction) {
  archive_.List("a.txt", actNone, "first");
  archive_.List("sub/b.txt", actNone, "second");
  archive_.List("c.txt", actNone, "third");
  archive_.SetExtractOptions({eoRestorePath});
  try {
    archive_.ExtractFiles("*.*");
    FAIL() << "no exception";
  } catch (const EAbNoSuchDirectory& error) {
    EXPECT_STREQ(error.what(), "Directory does not exist");
  }
  EXPECT_TRUE(FileExists(Out("a.txt")));
  EXPECT_FALSE(PathExists(Out("c.txt")));
}

// Both arguments are ";"-separated mask lists with trimmed parts. a.txt matches *.txt and is kept.
// b.doc is excluded by " b.*". sub/c.txt is kept because a mask without a folder part compares
// only the last name part. sub/d.doc is excluded by "sub\*.doc", where "\" separates folders in a
// mask.
TEST_F(ExtractTest, MasksAndExclusionsSelectItems) {
  for (const char* name : {"a.txt", "b.doc", "sub/c.txt", "sub/d.doc"}) archive_.List(name);
  archive_.SetExtractOptions({eoCreateDirs, eoRestorePath});
  archive_.ExtractFilesExcept("*.txt;*.doc", "sub\\*.doc; b.*");
  EXPECT_EQ(archive_.extracted,
            (Names{"a.txt -> " + Out("a.txt"), "sub/c.txt -> " + Out("sub/c.txt")}));
}

// Names from an archive are not to be trusted: every one lands below the base folder.
struct PlacementCase {
  // stored is the name exactly as the archive keeps it, with either separator, drive letters or
  // share prefixes.
  const char* stored;
  const char* with_paths;     // target below the base with eoRestorePath
  const char* without_paths;  // target below the base without it
};

class PlacementTest : public ExtractTest, public ::testing::WithParamInterface<PlacementCase> {};

// Each case is extracted twice into the same base, first with paths and then without. `extracted`
// is cleared between the runs so each is checked on its own. With no overwrite handler set, the
// second run may replace the file the first one wrote.
TEST_P(PlacementTest, LandsInsideTheBaseFolder) {
  const PlacementCase& c = GetParam();
  archive_.List(c.stored, actNone, "content");
  for (const bool restore : {true, false}) {
    archive_.extracted.clear();
    archive_.SetExtractOptions(restore ? TAbExtractOptions{eoCreateDirs, eoRestorePath}
                                       : TAbExtractOptions{eoCreateDirs});
    archive_.ExtractFiles("*");
    const std::string expected = restore ? c.with_paths : c.without_paths;
    EXPECT_EQ(archive_.extracted, (Names{std::string(c.stored) + " -> " + Out(expected)}))
        << (restore ? "with paths" : "without paths");
    EXPECT_EQ(ReadFile(Out(expected)), "content");
  }
  EXPECT_TRUE(archive_.failures.empty());
}

// Worked cases: ".." parts are dropped rather than applied, so "a/../../x.txt" keeps "a/x.txt" and
// "sub\..\..\..\x.txt" keeps "sub/x.txt". A leading "/" goes, so "/etc/passwd" becomes
// "etc/passwd". Drive "C:" and server and share "\\srv\share" go, leaving "dir/x.txt". "." and
// empty parts go, so "./a//./b.txt" becomes "a/b.txt". Without paths only the last part remains.
INSTANTIATE_TEST_SUITE_P(
    Names, PlacementTest,
    ::testing::Values(PlacementCase{"..\\..\\x.txt", "x.txt", "x.txt"},
                      PlacementCase{"../../x.txt", "x.txt", "x.txt"},
                      PlacementCase{"a/../../x.txt", "a/x.txt", "x.txt"},
                      PlacementCase{"/etc/passwd", "etc/passwd", "passwd"},
                      PlacementCase{"C:\\dir\\x.txt", "dir/x.txt", "x.txt"},
                      PlacementCase{"C:x.txt", "x.txt", "x.txt"},
                      PlacementCase{"\\\\srv\\share\\dir\\x.txt", "dir/x.txt", "x.txt"},
                      PlacementCase{"//srv/share/x.txt", "x.txt", "x.txt"},
                      PlacementCase{"\\temp\\evil.txt", "temp/evil.txt", "evil.txt"},
                      PlacementCase{"./a//./b.txt", "a/b.txt", "b.txt"},
                      PlacementCase{"sub\\..\\..\\..\\x.txt", "sub/x.txt", "x.txt"}));

// These six names have no placeable form. Two have a ":" inside a name part, one is a bare "..",
// one a bare drive, and one a share with nothing after it. Each gives one failure and no record,
// while fine.txt still comes out.
TEST_F(ExtractTest, NamesThatCannotBePlacedAreReportedAndSkipped) {
  for (const char* name : {"ab:c.txt", "dir/x:y.txt", "..", "dir/x:y/", "C:", "\\\\srv\\share\\"})
    archive_.List(name);
  archive_.List("fine.txt");
  archive_.SetExtractOptions({eoCreateDirs, eoRestorePath});
  // One by one: a mask would not even select some of these names.
  for (int i = 0; i < archive_.Count(); ++i) archive_.ExtractOne(i, "");
  EXPECT_EQ(archive_.extracted, (Names{"fine.txt -> " + Out("fine.txt")}));
  ASSERT_EQ(archive_.failures.size(), 6u);
  for (const Failure& failure : archive_.failures)
    EXPECT_EQ(failure, (Failure{failure.name, ptExtract, ecFileCreateError, 0}));
  // Nothing was written next to the base folder.
  EXPECT_EQ(ListFolder(dir_.Path(), kAttrAll).size(), 1u);
}

// "./", "/", "../" and "C:/" reduce to nothing once ".", the root, ".." and the drive are dropped,
// so they give neither a record nor a failure. The bare ".." file name in the previous test, by
// contrast, was reported as a failure. "./sub/" reduces to "sub" and is extracted.
TEST_F(ExtractTest, FoldersThatNameTheBaseFolderAreSkippedSilently) {
  // bsdtar stores the folder it archived as "./"; the base folder is there already.
  for (const char* name : {"./", "/", "../", "C:/", "./sub/", "./sub/a.txt"}) archive_.List(name);
  archive_.SetExtractOptions({eoCreateDirs, eoRestorePath});
  archive_.ExtractFiles("*");
  EXPECT_EQ(archive_.extracted,
            (Names{"./sub/ -> " + Out("sub"), "./sub/a.txt -> " + Out("sub/a.txt")}));
  EXPECT_TRUE(archive_.failures.empty());
}

// The handler gets the full target path of each existing file and declines every name containing
// "keep". So keep.txt keeps its old contents while replace.txt is rewritten.
TEST_F(ExtractTest, ExistingFilesAreReplacedUnlessTheHandlerDeclines) {
  archive_.List("keep.txt", actNone, "new keep");
  archive_.List("replace.txt", actNone, "new replace");
  dir_.WriteFile("out/keep.txt", "old keep");
  dir_.WriteFile("out/replace.txt", "old replace");
  archive_.SetExtractOptions({eoCreateDirs});
  Names asked;
  // Both arguments are references: the handler may change the target name as well as the answer.
  archive_.OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
    asked.push_back(name);
    confirm = name.find("keep") == std::string::npos;
  };
  archive_.ExtractFiles("*");
  EXPECT_EQ(asked, (Names{Out("keep.txt"), Out("replace.txt")}));
  EXPECT_EQ(ReadFile(Out("keep.txt")), "old keep");
  EXPECT_EQ(ReadFile(Out("replace.txt")), "new replace");

  archive_.OnConfirmOverwrite = nullptr;  // no handler: overwritten
  // A mask with no wildcard selects just the item of that name.
  archive_.ExtractFiles("keep.txt");
  EXPECT_EQ(ReadFile(Out("keep.txt")), "new keep");
}

// The handler changes only the name. The item is then written to a.txt.new, and the file already
// at a.txt is left alone.
TEST_F(ExtractTest, TheOverwriteHandlerMayRenameTheTarget) {
  archive_.List("a.txt", actNone, "new");
  dir_.WriteFile("out/a.txt", "old");
  archive_.OnConfirmOverwrite = [&](std::string& name, bool&) { name += ".new"; };
  archive_.ExtractFiles("*");
  EXPECT_EQ(ReadFile(Out("a.txt")), "old");
  EXPECT_EQ(ReadFile(Out("a.txt.new")), "new");
}

TEST_F(ExtractTest, ALinkAtTheTargetCountsAsAnExistingFile) {
  // The overwrite question must come up for a link, also a dangling one, so that what replaces
  // it is decided here and the extractor replaces the link instead of writing through it.
  const std::string outside = dir_.WriteFile("outside.txt", "outside");
  ASSERT_EQ(::symlink(outside.c_str(), Out("link.txt").c_str()), 0);
  // The second link points into dir_ at a path that does not exist, so it dangles.
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), Out("dangling.txt").c_str()), 0);
  archive_.List("link.txt", actNone, "new");
  archive_.List("dangling.txt", actNone, "new");
  Names asked;
  archive_.OnConfirmOverwrite = [&](std::string& name, bool&) { asked.push_back(name); };
  archive_.ExtractFiles("*");
  EXPECT_EQ(asked, (Names{Out("link.txt"), Out("dangling.txt")}));
  // The unchanged outside file and the still-missing "nowhere" show that neither write followed
  // its link.
  EXPECT_EQ(ReadFile(outside), "outside");
  EXPECT_FALSE(PathExists(dir_ / "nowhere"));
}

// fail_extract_of makes the fake raise for that one item. The error is kept as a Failure and the
// loop goes on, so good.txt, listed later, is written.
TEST_F(ExtractTest, AFailedItemIsReportedAndTheOthersGoOn) {
  archive_.List("bad.txt", actNone, "x");
  archive_.List("good.txt", actNone, "y");
  archive_.fail_extract_of = "bad.txt";
  archive_.ExtractFiles("*");
  EXPECT_EQ(archive_.failures, (std::vector<Failure>{{"bad.txt", ptExtract, ecRizozoza, 19}}));
  EXPECT_EQ(ReadFile(Out("good.txt")), "y");
}

// Progress is reported after each item as the percentage of items done: 1/3 gives 33 and 2/3 gives
// 66. The abort requested at 66 raises EAbUserAbort before the third item, so the closing report
// of 100 never comes.
TEST_F(ExtractTest, ProgressAndAbort) {
  for (const char* name : {"1", "2", "3"}) archive_.List(name);
  std::vector<int> progress;
  archive_.OnArchiveProgress = [&](TAbArchive*, std::uint8_t percent, bool& abort) {
    progress.push_back(percent);
    abort = percent >= 66;
  };
  try {
    archive_.ExtractFiles("*");
    FAIL() << "no exception";
  } catch (const EAbUserAbort& error) {
    EXPECT_STREQ(error.what(), "Process aborted by user");
  }
  EXPECT_EQ(progress, (std::vector<int>{33, 66}));
  EXPECT_EQ(archive_.extracted.size(), 2u);  // the abort comes after the current item
}

// A signal that asks the program to stop is seen at the next poll, as an abort of the user, also
// where no one listens to the progress.
TEST_F(ExtractTest, AStoppingSignalAbortsAtTheNextPoll) {
  for (const char* name : {"1", "2", "3"}) archive_.List(name);
  // The handler never sets abort. The SIGTERM request made at the first report (33) still stops
  // the run before the second item.
  archive_.OnArchiveProgress = [&](TAbArchive*, std::uint8_t percent, bool&) {
    if (percent >= 33) RequestInterruption(SIGTERM);
  };
  EXPECT_THROW(archive_.ExtractFiles("*"), EAbUserAbort);
  EXPECT_EQ(InterruptionSignal(), SIGTERM);
  // InterruptionSignal and ClearInterruption take no archive, so the request outlives this archive
  // and must be cleared here or it would carry into later tests.
  ClearInterruption();
  EXPECT_EQ(archive_.extracted.size(), 1u);
}

// Two items give reports of 50 and 100 even though "none" selects neither, then a closing 100. The
// abort asked for in that closing report raises nothing.
TEST_F(ExtractTest, TheClosingReportIgnoresAbort) {
  archive_.List("1");
  archive_.List("2");
  std::vector<int> progress;
  archive_.OnArchiveProgress = [&](TAbArchive*, std::uint8_t percent, bool& abort) {
    progress.push_back(percent);
    abort = progress.size() == 3;  // only the closing report asks to abort
  };
  EXPECT_NO_THROW(archive_.ExtractFiles("none"));  // progress also for items not extracted
  EXPECT_EQ(progress, (std::vector<int>{50, 100, 100}));

  // An archive with no items makes no report at all, not even the closing one.
  FakeArchive empty;
  empty.OnArchiveProgress = archive_.OnArchiveProgress;
  progress.clear();
  empty.ExtractFiles("*");
  EXPECT_TRUE(progress.empty());  // nothing to extract, nothing reported
}

// In the expected order, deleted.txt is missing and added.txt sits in its listed place between
// b.txt and c.txt.
TEST_F(ExtractTest, PendingChangesAreSavedFirstAndTheRightItemsFollow) {
  archive_.List("a.txt", actNone, "a");
  archive_.List("deleted.txt", actDelete, "d");
  archive_.List("b.txt", actNone, "b");
  archive_.List("added.txt", actAdd, "new");
  archive_.List("c.txt", actNone, "c");
  archive_.SetIsDirty(true);
  archive_.ExtractFiles("*");
  EXPECT_EQ(archive_.calls, (Names{"WriteArchive"}));
  // The save came at deleted.txt, which it removed; every later item still came out, once.
  EXPECT_EQ(archive_.extracted,
            (Names{"a.txt -> " + Out("a.txt"), "b.txt -> " + Out("b.txt"),
                   "added.txt -> " + Out("added.txt"), "c.txt -> " + Out("c.txt")}));
  EXPECT_EQ(ReadFile(Out("c.txt")), "c");
}

// A relative new name is placed below the base and an absolute one is used as given. Neither
// "renamed" nor "elsewhere" exists beforehand, so the extraction creates both.
TEST_F(ExtractTest, ExtractOneWithANewName) {
  archive_.List("dir/a.txt", actNone, "a");
  archive_.SetExtractOptions({eoCreateDirs});
  archive_.ExtractOne(0, "renamed/x.txt");  // relative: below the base
  EXPECT_EQ(ReadFile(Out("renamed/x.txt")), "a");
  const std::string absolute = dir_ / "elsewhere/y.txt";
  archive_.ExtractOne(0, absolute);  // absolute: as given
  EXPECT_EQ(ReadFile(absolute), "a");
}

// The handler is asked with ptExtract. Answering false skips the item without any record.
TEST_F(ExtractTest, ADeclinedItemIsNotExtracted) {
  archive_.List("a.txt");
  archive_.OnConfirmProcessItem = [](TAbArchive*, TAbArchiveItem*, TAbProcessType type,
                                     bool& confirm) {
    EXPECT_EQ(type, ptExtract);
    confirm = false;
  };
  archive_.ExtractFiles("*");
  EXPECT_TRUE(archive_.extracted.empty());
}

TEST_F(ExtractTest, AnAbortedExtractionInvalidatesAndTheNextItemEndsIt) {
  // What an extraction routine does on a user abort: marks the archive invalid and raises.
  class AbortingArchive : public FakeArchive {
   public:
    void ExtractEntryToFile(int, const std::string&) override {
      SetStatus(statInvalid);
      throw EAbUserAbort();
    }
  };
  AbortingArchive archive;
  archive.SetBaseDirectory(base_);
  archive.List("1");
  archive.List("2");
  // Item 1's abort is kept as a failure instead of ending the run; on reaching item 2, the invalid
  // status set by the override raises EAbNoArchive.
  EXPECT_THROW(archive.ExtractFiles("*"), EAbNoArchive);
  EXPECT_EQ(archive.failures, (std::vector<Failure>{{"1", ptExtract, ecRizozoza, 9}}));
}

}  // namespace
}  // namespace kovlin::test
