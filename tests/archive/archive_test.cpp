// The archive base: construction, the base folder, loading and saving, moving, stored names,
// progress and the log.
#include "archive/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "deflate/deflate_exceptions.h"
#include "tests/archive/fake_archive.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin::test {
namespace {

using Names = std::vector<std::string>;

// Resolves the running program's folder, which the test expects as the default base folder.
// readlink on /proc/self/exe gives the executable's path without a terminating NUL, so the string
// is built from the returned length. Everything from the last "/" on is then cut, e.g.
// "/opt/t/archive_test" gives "/opt/t".
std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  const std::string path(buffer, static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/'));
}

// A fresh archive starts idle and unmodified, with empty options, no items, a zero spanning
// threshold, the program folder as base and an item list that owns its items. FakeArchive hands
// the base a stream it does not own, so OwnsStream is false.
TEST(ArchiveTest, StartsIdleWithDefaults) {
  FakeArchive archive("name.fake");
  EXPECT_EQ(archive.Status(), statIdle);
  EXPECT_EQ(archive.ArchiveName(), "name.fake");
  EXPECT_EQ(archive.BaseDirectory(), ProgramFolder());
  EXPECT_FALSE(archive.IsDirty());
  EXPECT_FALSE(archive.AutoSave());
  EXPECT_FALSE(archive.OwnsStream());
  EXPECT_TRUE(archive.StoreOptions().Empty());
  EXPECT_TRUE(archive.ExtractOptions().Empty());
  EXPECT_EQ(archive.Count(), 0);
  EXPECT_EQ(archive.SpanningThreshold(), 0);
  EXPECT_TRUE(archive.ItemList().OwnsItems());
}

TEST(ArchiveTest, CreateFromAFileOwnsTheStream) {
  TempDir dir;
  const std::string name = dir.WriteFile("a.fake", "12345");
  // The archive needs its own minimal subclass with every format hook stubbed, because only the
  // file-name constructor opens the file itself, and FakeArchive does not use that constructor.
  struct OnFile : public TAbArchive {
    OnFile(const std::string& file, FileMode mode) : TAbArchive(file, mode) {}
    std::unique_ptr<TAbArchiveItem> NewItemForFile(const std::string&) override { return {}; }
    void ExtractEntryToFile(int, const std::string&) override {}
    void ExtractEntryToStream(int, kovlin::Stream&) override {}
    void ReadDirectory() override {}
    void WriteArchive() override {}
    void TestEntry(int) override {}
  };
  // Opening "a.fake", which holds five bytes, makes the archive own a file stream of size 5 and
  // keep the given name and mode.
  OnFile archive(name, FileMode::kOpenRead);
  EXPECT_TRUE(archive.OwnsStream());
  EXPECT_EQ(archive.Mode(), FileMode::kOpenRead);
  EXPECT_EQ(archive.Stream()->Size(), 5);
  EXPECT_EQ(archive.ArchiveName(), name);
  // A missing file fails inside the constructor with FileOpenError, so no archive object is left
  // behind.
  EXPECT_THROW(OnFile(dir / "missing.fake", FileMode::kOpenRead), FileOpenError);

  // Handing the stream over leaves the archive without one.
  std::unique_ptr<kovlin::Stream> taken = archive.ReleaseStream();
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(archive.Stream(), nullptr);
  EXPECT_FALSE(archive.OwnsStream());
  // SetOwnedStream gives ownership back. SetStream below only stores a pointer the archive never
  // owns, so the MemoryStream must outlive its use.
  archive.SetOwnedStream(std::move(taken));
  EXPECT_TRUE(archive.OwnsStream());
  MemoryStream borrowed;
  archive.SetStream(&borrowed);
  EXPECT_FALSE(archive.OwnsStream());
  EXPECT_EQ(archive.Stream(), &borrowed);
}

// SetBaseDirectory normalises and validates its argument. A trailing "/" is dropped except on the
// root, and an empty string is stored as is. A relative path is made absolute against the current
// folder. A path that is missing or names a file raises EAbNoSuchDirectory and keeps the old
// value.
TEST(ArchiveTest, BaseDirectoryMustExist) {
  TempDir dir;
  FakeArchive archive;
  archive.SetBaseDirectory(dir.Path() + "/");
  EXPECT_EQ(archive.BaseDirectory(), dir.Path());  // trailing "/" dropped
  try {
    archive.SetBaseDirectory(dir / "missing");
    FAIL() << "no exception";
  } catch (const EAbNoSuchDirectory& error) {
    EXPECT_STREQ(error.what(), "Directory does not exist");
  }
  EXPECT_EQ(archive.BaseDirectory(), dir.Path());  // the old value stays
  // WriteFile returns the created file's path, so this shows that an existing path which is not a
  // folder is rejected too.
  EXPECT_THROW(archive.SetBaseDirectory(dir.WriteFile("file", "")), EAbNoSuchDirectory);

  archive.SetBaseDirectory("/");
  EXPECT_EQ(archive.BaseDirectory(), "/");  // the root keeps its "/"
  archive.SetBaseDirectory("");
  EXPECT_EQ(archive.BaseDirectory(), "");

  dir.MakeFolder("sub");
  // The current folder stays changed until in_dir goes out of scope, so "sub/../sub" resolves
  // under dir and collapses to dir/sub.
  ScopedCurrentFolder in_dir(dir.Path());
  archive.SetBaseDirectory("sub/../sub");
  EXPECT_EQ(archive.BaseDirectory(), dir / "sub");  // made absolute
}

// Save writes whenever the item list is empty, even if nothing changed; otherwise it writes only
// when the archive is dirty. OnConfirmSave can decline, which leaves IsDirty set. A finished write
// clears the flag and fires OnSave. statInvalid blocks writing even while the archive is dirty.
TEST(ArchiveTest, SaveWritesOnlyWhatIsPendingButAlwaysAnEmptyArchive) {
  FakeArchive archive;
  int saves = 0;
  archive.OnSave = [&](TAbArchive*) { ++saves; };
  archive.Save();  // no items: written although nothing changed
  EXPECT_EQ(archive.calls, (Names{"WriteArchive"}));

  archive.List("a.txt");
  archive.Save();  // items, nothing changed: nothing happens
  EXPECT_EQ(archive.calls.size(), 1u);

  archive.SetIsDirty(true);
  archive.OnConfirmSave = [](TAbArchive*, bool& confirm) { confirm = false; };
  archive.Save();  // declined: the change stays pending
  EXPECT_EQ(archive.calls.size(), 1u);
  EXPECT_TRUE(archive.IsDirty());

  archive.OnConfirmSave = nullptr;
  archive.Save();
  EXPECT_EQ(archive.calls.size(), 2u);
  EXPECT_FALSE(archive.IsDirty());
  // OnSave fired once for each of the two writes; the skipped save and the declined save fired
  // nothing.
  EXPECT_EQ(saves, 2);

  archive.SetIsDirty(true);
  archive.SetStatus(statInvalid);
  archive.Save();  // an invalid archive is never written
  EXPECT_EQ(archive.calls.size(), 2u);
}

// Load runs ReadDirectory and fires OnLoad even when reading throws, and a failed read keeps the
// status set beforehand. A successful load sets statIdle and lists the stored entries.
TEST(ArchiveTest, LoadNotifiesAlsoWhenReadingFails) {
  FakeArchive archive;
  archive.PutEntry("a.txt", "a");
  int loads = 0;
  archive.OnLoad = [&](TAbArchive*) { ++loads; };
  archive.SetStatus(statInvalid);
  archive.fail_read = true;
  EXPECT_THROW(archive.Load(), EAbZipInvalid);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(archive.Status(), statInvalid);

  archive.fail_read = false;
  archive.Load();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(archive.Status(), statIdle);
  EXPECT_EQ(archive.Names(), (Names{"a.txt"}));
}

// MoveItem sets the new stored name, marks the item actMove, dirties the archive and re-files the
// item. Afterwards Find, which ignores case, locates index 0 through "DOCS/a.TXT" and returns -1
// for the old name.
TEST(ArchiveTest, MoveItemRenamesAndRefilesTheItem) {
  FakeArchive archive;
  TAbArchiveItem* a = archive.List("a.txt");
  archive.List("b.txt");
  archive.MoveItem(a, "docs/A.txt");
  EXPECT_EQ(a->StoredName(), "docs/A.txt");
  EXPECT_EQ(a->Action(), actMove);
  EXPECT_TRUE(archive.IsDirty());
  EXPECT_EQ(archive.ItemList().Find("DOCS/a.TXT"), 0);
  EXPECT_EQ(archive.ItemList().Find("a.txt"), -1);

  archive.MoveItem(a, "docs/a.TXT");  // its own name in another case is no duplicate
  EXPECT_EQ(a->StoredName(), "docs/a.TXT");
  EXPECT_TRUE(archive.failures.empty());
}

// A target that matches another active item's name without regard to case ("B.txt" against
// "b.txt") is refused. OnProcessItemFailure receives the old name, ptMove, ecRizozoza and code 7,
// and neither the item's action nor the dirty flag changes.
TEST(ArchiveTest, MoveItemOntoAnActiveNameIsADuplicate) {
  FakeArchive archive;
  TAbArchiveItem* a = archive.List("a.txt");
  archive.List("B.txt");
  archive.MoveItem(a, "b.txt");
  EXPECT_EQ(archive.failures, (std::vector<Failure>{{"a.txt", ptMove, ecRizozoza, 7}}));
  EXPECT_EQ(a->Action(), actNone);
  EXPECT_FALSE(archive.IsDirty());

  archive.ItemList().Items(1)->SetAction(actDelete);  // a name on its way out is free
  archive.SetIsDirty(false);
  archive.OnConfirmSave = [](TAbArchive*, bool& confirm) { confirm = false; };
  archive.MoveItem(a, "b.txt");
  EXPECT_EQ(a->StoredName(), "b.txt");
}

// One table row holds store options, the name on disk and the stored name expected from
// MakeStoredName.
struct StoredNameCase {
  TAbStoreOptions options;
  const char* disk;
  const char* stored;
};

class MakeStoredNameTest : public ::testing::TestWithParam<StoredNameCase> {};

TEST_P(MakeStoredNameTest, FollowsTheOptions) {
  FakeArchive archive;
  archive.SetStoreOptions(GetParam().options);
  EXPECT_EQ(archive.MakeStoredName(GetParam().disk), GetParam().stored);
}

// soStripDrive removes a "C:/" or "//srv/share/" prefix, soRemoveDots removes only leading "../"
// segments, and soStripPath keeps the last component. Without options only one leading "/" goes. A
// trailing "/" survives, and an empty name stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeStoredNameTest,
    ::testing::Values(
        StoredNameCase{{soStripDrive, soRemoveDots, soStripPath}, "C:/a/../b/c.txt", "c.txt"},
        StoredNameCase{{soStripDrive, soRemoveDots}, "../../x.txt", "x.txt"},
        StoredNameCase{{soStripDrive, soRemoveDots}, "C:/a/b.txt", "a/b.txt"},
        StoredNameCase{{soStripDrive}, "//srv/share/dir/f.txt", "dir/f.txt"},
        StoredNameCase{{}, "C:/a/b.txt", "C:/a/b.txt"},
        StoredNameCase{{}, "/home/u/f.txt", "home/u/f.txt"},  // one leading "/" goes
        StoredNameCase{{}, "../x.txt", "../x.txt"},
        StoredNameCase{{soRemoveDots}, "../../a/../b.txt", "a/../b.txt"},
        StoredNameCase{{soStripPath}, "sub/dir/f.txt", "f.txt"},
        StoredNameCase{{soStripDrive, soRemoveDots}, "sub/", "sub/"},
        StoredNameCase{{}, "back\\slash.txt", "back\\slash.txt"},  // an ordinary character
        StoredNameCase{{soStripDrive}, "", ""}));

// In DOS mode a relative name is resolved below the base folder and must exist. The stored name is
// the absolute path without its leading "/", e.g. base "/tmp/x" gives "tmp/x/sub/f.txt". A missing
// file raises EAbFileNotFound.
TEST(ArchiveTest, DosModeTakesRelativeNamesBelowTheBaseAndChecksThem) {
  TempDir dir;
  dir.WriteFile("sub/f.txt", "");
  FakeArchive archive;
  archive.SetBaseDirectory(dir.Path());
  archive.SetDOSMode(true);
  EXPECT_EQ(archive.MakeStoredName("sub/f.txt"), dir.Path().substr(1) + "/sub/f.txt");
  EXPECT_THROW(archive.MakeStoredName("sub/missing.txt"), EAbFileNotFound);
}

// OnProgress, ReportDeflateProgress and ReportInflateProgress all reach OnArchiveItemProgress with
// the archive and the current item. The handler always sees abort false, whatever the caller
// passed in. When the handler sets abort at 50, the inflate route raises EAbAbortProgress.
TEST(ArchiveTest, ProgressReachesTheCurrentItem) {
  FakeArchive archive;
  TAbArchiveItem* item = archive.List("a.txt");
  archive.SetCurrentItem(item);
  std::vector<int> seen;
  archive.OnArchiveItemProgress = [&](TAbArchive* sender, TAbArchiveItem* about,
                                      std::uint8_t progress, bool& abort) {
    EXPECT_EQ(sender, &archive);
    EXPECT_EQ(about, item);
    EXPECT_FALSE(abort);
    seen.push_back(progress);
    abort = progress == 50;
  };
  bool abort = true;
  archive.OnProgress(10, abort);  // bound to ReportProgress at construction
  EXPECT_FALSE(abort);
  archive.ReportDeflateProgress(20);
  try {
    archive.ReportInflateProgress(50);
    FAIL() << "no exception";
  } catch (const EAbAbortProgress& error) {
    EXPECT_STREQ(error.what(), "Process aborted by user");
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 50}));
}

// Without handlers, ConfirmSave and ConfirmOverwrite answer yes, the archive and save progress
// reports clear abort, and RequestSpanningMedia raises EAbSpanningNotSupported.
TEST(ArchiveTest, UnsetEventsKeepTheirDefaults) {
  FakeArchive archive;
  bool flag = false;
  archive.ConfirmSave(flag);
  EXPECT_TRUE(flag);
  std::string name = "x";
  flag = false;
  archive.ConfirmOverwrite(name, flag);
  EXPECT_TRUE(flag);
  flag = true;
  archive.ReportArchiveProgress(5, flag);
  EXPECT_FALSE(flag);
  flag = true;
  archive.ReportSaveProgress(5, flag);
  EXPECT_FALSE(flag);
  EXPECT_THROW(archive.RequestSpanningMedia(), EAbSpanningNotSupported);
}

// Turning logging on recreates the log file, so its old text is gone. The first line begins with
// the archive name and " logging ". Each confirmed add then adds a line such as "a.txt added", and
// every line ends in CRLF. The "*.log" pattern matches ops.log, but declining it leaves no line.
TEST(ArchiveTest, TheLogHasALinePerConfirmedOperation) {
  TempDir dir;
  dir.WriteFile("a.txt", "a");
  const std::string log = dir.WriteFile("ops.log", "old content");
  FakeArchive archive("arch.fake");
  archive.SetBaseDirectory(dir.Path());
  archive.SetLogFile(log);
  archive.SetLogging(true);
  archive.AddFiles("a.txt", 0);
  archive.OnConfirmProcessItem = [](TAbArchive*, TAbArchiveItem*, TAbProcessType, bool& confirm) {
    confirm = false;
  };
  archive.AddFiles("*.log", 0);  // declined: not logged
  archive.SetLogging(false);     // closes the log

  const std::string text = ReadFile(log);
  const std::string::size_type first_end = text.find("\r\n");
  ASSERT_NE(first_end, std::string::npos);
  // rfind starting at position 0 only matches at the start, so it works as a prefix test.
  EXPECT_EQ(text.rfind("arch.fake logging ", 0), 0u) << text;
  // The second line starts two characters after the first CRLF, and its first 11 characters must
  // read "a.txt added".
  EXPECT_EQ(text.compare(first_end + 2, 11, "a.txt added"), 0) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_EQ(text.find("ops.log"), std::string::npos);
}

// When the log file cannot be created, a plain EAbException carries the literal text, LogStream
// stays null, and WriteLogEntry then has no stream to write to.
TEST(ArchiveTest, ALogThatCannotBeCreatedRaises) {
  TempDir dir;
  FakeArchive archive;
  archive.SetLogFile(dir / "missing/ops.log");
  try {
    archive.SetLogging(true);
    FAIL() << "no exception";
  } catch (const EAbException& error) {
    EXPECT_STREQ(error.what(), "Error creating Log File");
  }
  EXPECT_EQ(archive.LogStream(), nullptr);
  archive.WriteLogEntry("x", logAdd);  // without a stream nothing happens
}

}  // namespace
}  // namespace kovlin::test
