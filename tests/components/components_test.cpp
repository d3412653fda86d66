// The zipper and the unzipper: what setting FileName opens, creates or refuses, how settings
// and events reach the archive, and the window's zip command run through them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "components/unzipper.h"
#include "components/zipper.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/archive_bytes.h"

namespace kovlin {
namespace {

using test::ReadFile;

// Gathers the stored names in item-list order. It gives an empty list rather than failing when no
// archive is open, so tests can call it after a refused opening.
std::vector<std::string> NamesIn(const TAbBaseBrowser& component) {
  std::vector<std::string> names;
  const TAbArchive* archive = component.Archive();
  for (int i = 0; archive != nullptr && i < archive->Count(); ++i)
    names.push_back(archive->ItemList()[i]->StoredName());
  return names;
}

// Passes only when the action throws Failure with exactly the given message. A normal return is
// reported as a failure, and an exception of another type escapes the handler and fails the test
// through gtest.
template <typename Failure, typename Action>
void ExpectFailure(Action action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected \"" << message << "\"";
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), message);
  }
}

// The zipper as the window sets it up.
void WindowSettings(TAbZipper& zipper) {
  zipper.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
  zipper.SetAutoSave(false);
  zipper.SetDOSMode(false);
}

// One call of OnProcessItemFailure, kept so a test can check which item failed, in which process
// and with which code.
struct Duplicate {
  std::string name;
  TAbProcessType type;
  TAbErrorClass error_class;
  int code;
};

// The window's zip command in folder mode.
void ZipFolder(TAbZipper& zipper, const std::string& folder) {
  // The base folder is set before FileName because a base folder takes effect at the next opening.
  // With the window's recursion setting, the pattern also picks up files in subfolders.
  zipper.SetBaseDirectory(folder);
  zipper.SetFileName(folder + ".zip");
  zipper.AddFiles("*.*", 0);
  zipper.Save();
}

class Components : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(Components, AZipperCreatesANewArchiveOfAWritableKindAtOnceAndRefusesOtherNewKinds) {
  TAbZipper zipper;
  // A name of a writable kind that does not exist yet gives an open, empty ZIP archive without
  // touching the disk.
  zipper.SetFileName(dir_ / "new.zip");
  EXPECT_EQ(zipper.ArchiveKind(), kindZip);
  ASSERT_NE(zipper.Archive(), nullptr);
  // A new archive has its name once its content is complete, at the save: a run that fails
  // or is killed before leaves nothing under it.
  EXPECT_FALSE(PathExists(dir_ / "new.zip"));
  zipper.Save();
  // Saving with no items writes only these 22 bytes, the same ones a folder of hidden files yields
  // further down.
  EXPECT_EQ(ReadFile(dir_ / "new.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  // Extensions are matched without regard to case. A double extension such as .tar.gz counts only
  // after a dot, so the bare name tar.gz has just the extension gz.
  const std::vector<std::pair<std::string, TAbArchiveType>> writable = {
      {"new.tar", kindTar},
      {"new.gz", kindGzip},
      {"new.tgz", kindGzippedTar},
      {"new.tar.gz", kindGzippedTar},
      {"new.bz2", kindBzip2},
      {"new.TBZ", kindBzippedTar},
      {"new.Tar.Bz2", kindBzippedTar},
      {"new.tbz2", kindBzippedTar},
      {"tar.gz", kindGzip}};
  // Each kind is an open archive right after its name is set, with still no file on disk.
  for (const auto& [name, kind] : writable) {
    zipper.SetFileName(dir_ / name);
    EXPECT_EQ(zipper.ArchiveKind(), kind) << name;
    EXPECT_FALSE(PathExists(dir_ / name)) << name;
  }

  // Names of kinds this zipper cannot create are refused before any file is made, and they leave
  // the zipper without an archive.
  for (const std::string name : {"setup.exe", "pack.CAB", "other.rar"}) {
    ExpectFailure<EAbUnhandledType>([&] { zipper.SetFileName(dir_ / name); },
                                    "Unhandled Archive Type");
    EXPECT_EQ(zipper.Archive(), nullptr);
    EXPECT_FALSE(PathExists(dir_ / name)) << name;
  }
}

TEST_F(Components, AnUnzipperWantsAFileWithContentOfAKnownKind) {
  TAbUnZipper unzipper;
  ExpectFailure<EAbFileNotFound>([&] { unzipper.SetFileName(dir_ / "missing.zip"); },
                                 "File not found");
  // An empty file is a bad stream for the unzipper, while the zipper opens the same empty file as
  // an archive with no items.
  dir_.WriteFile("empty.zip", "");
  ExpectFailure<EAbBadStream>([&] { unzipper.SetFileName(dir_ / "empty.zip"); }, "Invalid Stream");
  dir_.WriteFile("text.zip", "not an archive at all");
  ExpectFailure<EAbUnhandledType>([&] { unzipper.SetFileName(dir_ / "text.zip"); },
                                  "Unhandled Archive Type");
  EXPECT_EQ(unzipper.Archive(), nullptr);

  // A .rar name holding ZIP content opens as ZIP: for an extension that is not listed, the content
  // alone decides.
  dir_.WriteFile("named.rar", test::AsText(test::BuildArchive({{"inside.txt", "x"}})));
  unzipper.SetFileName(dir_ / "named.rar");
  EXPECT_EQ(unzipper.ArchiveKind(), kindZip);
  EXPECT_EQ(NamesIn(unzipper), std::vector<std::string>{"inside.txt"});
}

TEST_F(Components, AFailedLoadLeavesNoArchiveOpen) {
  // The directory claims three entries while only two are written, so loading fails in both
  // components.
  auto broken = test::BuildArchive({{"a", "1"}, {"b", "2"}}, test::BuildOptions().TotalEntries(3));
  dir_.WriteFile("broken.zip", test::AsText(broken));
  TAbUnZipper unzipper;
  EXPECT_THROW(unzipper.SetFileName(dir_ / "broken.zip"), EAbZipInvalid);
  EXPECT_EQ(unzipper.Archive(), nullptr);
  TAbZipper zipper;
  EXPECT_THROW(zipper.SetFileName(dir_ / "broken.zip"), EAbZipInvalid);
  EXPECT_EQ(zipper.Archive(), nullptr);
}

TEST_F(Components, AnEmptyZipFileOpensInTheZipperWithoutItems) {
  dir_.WriteFile("empty.zip", "");
  TAbZipper zipper;
  // Unlike the unzipper, the zipper takes an empty .zip file as an archive with no items.
  zipper.SetFileName(dir_ / "empty.zip");
  ASSERT_NE(zipper.Archive(), nullptr);
  EXPECT_EQ(zipper.Count(), 0);
}

TEST_F(Components, TheBaseFolderWaitsForTheNextOpening) {
  TAbZipper zipper;
  zipper.SetBaseDirectory(dir_ / "not yet");
  EXPECT_EQ(zipper.BaseDirectory(), dir_ / "not yet");
  // The missing base folder was stored as given without complaint; the failure only comes with the
  // next opening.
  EXPECT_THROW(zipper.SetFileName(dir_ / "a.zip"), EAbNoSuchDirectory);
  EXPECT_EQ(zipper.Archive(), nullptr);

  dir_.MakeFolder("base");
  // The trailing slash is dropped, both in the stored setting and in the archive it reaches.
  zipper.SetBaseDirectory(dir_ / "base/");
  zipper.SetFileName(dir_ / "a.zip");
  EXPECT_EQ(zipper.Archive()->BaseDirectory(), dir_ / "base");
  EXPECT_EQ(zipper.BaseDirectory(), dir_ / "base");
  // With an archive open, a missing base folder is refused at once.
  EXPECT_THROW(zipper.SetBaseDirectory(dir_ / "gone"), EAbNoSuchDirectory);
}

TEST_F(Components, OperationsWithoutAnArchive) {
  TAbZipper zipper;
  ExpectFailure<EAbNoArchive>([&] { zipper.AddFiles("*.*", 0); },
                              "Archive does not exist - Filename is blank");
  EXPECT_THROW(zipper.AddSingleFile("a"), EAbNoArchive);
  // Save without an archive returns quietly, unlike the adding and extracting calls.
  zipper.Save();  // nothing to save: no failure
  TAbUnZipper unzipper;
  EXPECT_THROW(unzipper.ExtractFiles("*.*"), EAbNoArchive);
}

TEST_F(Components, ReZippingAFolderAddsOnlyNewNamesAndLeavesAnUnchangedArchiveAlone) {
  dir_.WriteFile("proj/a.txt", "a");
  dir_.WriteFile("proj/sub/b.txt", "b");
  const std::string folder = dir_ / "proj";
  std::vector<Duplicate> failures;
  TAbZipper zipper;
  WindowSettings(zipper);
  zipper.OnProcessItemFailure = [&](TAbBaseComponent* sender, TAbArchiveItem* item,
                                    TAbProcessType type, TAbErrorClass error_class, int code) {
    EXPECT_EQ(sender, &zipper);
    failures.push_back({item->StoredName(), type, error_class, code});
  };
  ZipFolder(zipper, folder);
  EXPECT_EQ(NamesIn(zipper), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
  EXPECT_TRUE(failures.empty());

  // The second run finds both names already stored, so nothing changes and the archive's file
  // keeps its inode and its bytes.
  struct stat before {};
  ASSERT_EQ(::stat((folder + ".zip").c_str(), &before), 0);
  const std::string bytes_before = ReadFile(folder + ".zip");
  ZipFolder(zipper, folder);
  struct stat after {};
  ASSERT_EQ(::stat((folder + ".zip").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced: not rewritten
  EXPECT_EQ(ReadFile(folder + ".zip"), bytes_before);
  // Each of the two existing entries is reported once, as a duplicate during the add.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].name, "a.txt");
  EXPECT_EQ(failures[0].type, ptAdd);
  EXPECT_EQ(failures[0].error_class, ecRizozoza);
  EXPECT_EQ(failures[0].code, AbDuplicateName);

  failures.clear();
  dir_.WriteFile("proj/sub/c.txt", "c");
  // After a new file appears, a run adds just that file and still reports the two old names as
  // duplicates.
  ZipFolder(zipper, folder);
  EXPECT_EQ(NamesIn(zipper), (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/c.txt"}));
  EXPECT_EQ(failures.size(), 2u);
}

// With UpdateEntries a file of an entry's exact name freshens it: replaced when its size or time
// changed, else left alone and no failure. A name that matches an entry only with its letters'
// case folded still fails as a duplicate, and the browser counts every failure it reported.
TEST_F(Components, UpdateEntriesFreshensTheEntriesOfExactlyTheFilesName) {
  dir_.WriteFile("proj/a.txt", "a");
  dir_.WriteFile("proj/b.txt", "b");
  const std::string folder = dir_ / "proj";
  std::vector<Duplicate> failures;
  TAbZipper zipper;
  WindowSettings(zipper);
  zipper.SetUpdateEntries(true);
  zipper.OnProcessItemFailure = [&](TAbBaseComponent*, TAbArchiveItem* item, TAbProcessType type,
                                    TAbErrorClass error_class, int code) {
    failures.push_back({item->StoredName(), type, error_class, code});
  };
  ZipFolder(zipper, folder);

  // a.txt grows from one byte to ten, so its entry is freshened, while b.txt stays as it was.
  // Writing B.txt beside b.txt needs a file system that tells letter case apart.
  dir_.WriteFile("proj/a.txt", "a, changed");
  dir_.WriteFile("proj/B.txt", "a second b");
  // Clears the failures counted by the first run, so the counts below cover only this AddFiles
  // call.
  zipper.ForgetItemFailures();
  zipper.AddFiles("*.*", 0);
  ASSERT_NE(zipper.Archive(), nullptr);
  const TAbArchiveList& items = zipper.Archive()->ItemList();
  // Still two entries: B.txt was not added, and freshening replaces an item rather than adding
  // one.
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items[0]->Action(), actFreshen);
  EXPECT_EQ(items[1]->Action(), actNone);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].name, "B.txt");
  EXPECT_EQ(failures[0].type, ptAdd);
  EXPECT_EQ(failures[0].code, AbDuplicateName);
  EXPECT_EQ(zipper.ReportedItemFailures().count, 1);
  EXPECT_EQ(zipper.ReportedItemFailures().first_name, "B.txt");
  zipper.Save();

  TAbUnZipper unzipper;
  unzipper.SetFileName(folder + ".zip");
  unzipper.SetBaseDirectory(dir_.MakeFolder("out"));
  unzipper.ExtractFiles("*.*");
  EXPECT_EQ(ReadFile(dir_ / "out/a.txt"), "a, changed");
  // b.txt keeps its first content because the refused B.txt never reached the archive.
  EXPECT_EQ(ReadFile(dir_ / "out/b.txt"), "b");
}

TEST_F(Components, AFolderOfHiddenFilesGivesAnArchiveWithoutEntries) {
  // A folder whose only file is hidden yields no entries, and saving writes the same bytes as the
  // empty archive above.
  dir_.WriteFile("quiet/.hidden", "h");
  TAbZipper zipper;
  WindowSettings(zipper);
  ZipFolder(zipper, dir_ / "quiet");
  EXPECT_EQ(ReadFile(dir_ / "quiet.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  TAbUnZipper unzipper;
  unzipper.SetFileName(dir_ / "quiet.zip");
  EXPECT_EQ(unzipper.Count(), 0);
}

// An opening that fails after it created the archive's file takes the file away again.
TEST_F(Components, AFailedOpeningRemovesTheFileItCreated) {
  struct Case {
    const char* name;
    std::function<void(TAbZipper&)> setup;
  } cases[] = {
      {"missing base folder", [&](TAbZipper& z) { z.SetBaseDirectory(dir_ / "missing"); }},
      {"log that cannot be created", [&](TAbZipper& z) { z.SetLogFile(dir_ / "missing/x.log"); }},
  };
  // A fresh zipper for each case, so a setting from one case does not reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAbZipper zipper;
    c.setup(zipper);
    EXPECT_THROW(zipper.SetFileName(dir_ / "new.zip"), EAbException);
    EXPECT_EQ(zipper.Archive(), nullptr);
    EXPECT_FALSE(PathExists(dir_ / "new.zip"));
  }
}

// A new archive named by a link to a file not there yet is created where the link points; a
// failed opening removes that file and keeps the user's link.
TEST_F(Components, AFailedOpeningThroughALinkRemovesTheFileNotTheLink) {
  // The link points to a name that does not exist yet, so the opening creates target.zip through
  // it.
  ASSERT_EQ(::symlink("target.zip", (dir_ / "link.zip").c_str()), 0);
  TAbZipper zipper;
  zipper.SetBaseDirectory(dir_ / "missing");
  EXPECT_THROW(zipper.SetFileName(dir_ / "link.zip"), EAbException);
  struct stat link {};
  // lstat looks at the link itself rather than its target, so this shows the link is still there
  // while target.zip is gone.
  EXPECT_EQ(::lstat((dir_ / "link.zip").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_FALSE(PathExists(dir_ / "target.zip"));
}

// What a front end does after a failed command: the archive goes without its pending changes,
// and nothing later writes them. A new archive's file goes too while nothing was saved in it.
TEST_F(Components, DiscardingAnArchiveDropsItsPendingChanges) {
  dir_.WriteFile("src/a.txt", "a");
  dir_.WriteFile("src/b.txt", "b");
  const std::string old_path =
      dir_.WriteFile("old.zip", test::AsText(test::BuildArchive({{"x", "x"}})));
  const std::string before = ReadFile(old_path);
  TAbZipper zipper;
  zipper.SetBaseDirectory(dir_ / "src");
  zipper.SetFileName(old_path);
  zipper.AddFiles("*.txt", 0);
  // The added files are dropped unsaved. The next FileName, which would otherwise save the
  // previous archive, therefore leaves old.zip as it was.
  zipper.DiscardArchive();
  EXPECT_EQ(zipper.Archive(), nullptr);
  zipper.SetFileName(dir_ / "other.zip");
  EXPECT_EQ(ReadFile(old_path), before);

  zipper.AddFiles("a.txt", 0);
  // other.zip was new and never saved, so discarding also takes its file away.
  zipper.DiscardArchive();
  EXPECT_FALSE(PathExists(dir_ / "other.zip"));

  zipper.SetFileName(dir_ / "saved.zip");
  zipper.AddFiles("a.txt", 0);
  zipper.Save();
  const std::string saved = ReadFile(dir_ / "saved.zip");
  zipper.AddFiles("b.txt", 0);
  // Only the change made after the last save is dropped; saved.zip keeps what was saved.
  zipper.DiscardArchive();
  EXPECT_EQ(ReadFile(dir_ / "saved.zip"), saved);
}

TEST_F(Components, AddSingleFileAddsExactlyThatFile) {
  dir_.WriteFile("d/report.txt", "top");
  dir_.WriteFile("d/sub/report.txt", "below");
  dir_.WriteFile("d/odd;name*.txt", "odd");
  TAbZipper zipper;
  WindowSettings(zipper);
  zipper.SetBaseDirectory(dir_ / "d");
  zipper.SetFileName(dir_ / "d/report.txt.zip");
  // A plain name adds only the top-level report.txt, not d/sub/report.txt, even with recursion on.
  // The semicolon and asterisk in the next name are taken as themselves.
  zipper.AddSingleFile("report.txt");
  zipper.AddSingleFile("odd;name*.txt");
  zipper.Save();
  EXPECT_EQ(NamesIn(zipper), (std::vector<std::string>{"report.txt", "odd;name*.txt"}));
  // 3 is the length of "top", so the entry holds the top-level file.
  EXPECT_EQ(zipper.Archive()->ItemList()[0]->UnpackedSize(), 3);
}

TEST_F(Components, SettingsAndEventsReachTheArchive) {
  // Records every percentage shown and counts the resets, so the test can see which meter the
  // archive drove.
  class CountingMeter : public IAbProgressMeter {
   public:
    void ShowProgress(std::uint8_t percentage) override { shown.push_back(percentage); }
    void ResetMeter() override { ++resets; }
    std::vector<int> shown;
    int resets = 0;
  };
  dir_.WriteFile("src/one.txt", std::string(20000, '1'));
  dir_.WriteFile("src/two.txt", "2");
  auto save_meter = std::make_shared<CountingMeter>();
  auto item_meter = std::make_shared<CountingMeter>();
  int changes = 0;
  int saves = 0;
  TAbZipper zipper;
  zipper.SetArchiveSaveProgressMeter(save_meter);
  zipper.SetItemProgressMeter(item_meter);
  zipper.OnChange = [&](TAbBaseComponent*) { ++changes; };
  zipper.OnSave = [&](TAbBaseComponent*) { ++saves; };
  zipper.SetCompressionMethodToUse(smStored);
  zipper.SetPassword("pw");
  zipper.SetBaseDirectory(dir_ / "src");
  zipper.SetFileName(dir_ / "out.zip");
  auto* zip = zipper.ZipArchive();
  ASSERT_NE(zip, nullptr);
  // The method and password set before the opening now hold in the archive. soRemoveDots is among
  // its store options even though WindowSettings was not called here.
  EXPECT_EQ(zip->CompressionMethodToUse(), smStored);
  EXPECT_EQ(zip->Password(), "pw");
  EXPECT_TRUE(zip->StoreOptions().Has(soRemoveDots));
  // A setting made while the archive is open reaches it at once.
  zipper.SetDeflationOption(doFast);
  EXPECT_EQ(zip->DeflationOption(), doFast);

  zipper.AddFiles("*.txt", 0);
  EXPECT_EQ(item_meter->resets, 1 + 2);  // the opening, then each item confirmed
  zipper.Save();
  EXPECT_EQ(save_meter->shown, (std::vector<int>{45, 90, 100}));
  EXPECT_FALSE(item_meter->shown.empty());
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(changes, 3);  // FileName, AddFiles, Save
  // The password set before the opening makes the added entry encrypted.
  EXPECT_TRUE(zip->ItemList()[0]->IsEncrypted());

  bool asked = false;
  // Refusing the confirmation makes Save write nothing, so the pending three.txt stays out of the
  // file.
  zipper.OnConfirmSave = [&](TAbBaseComponent*, bool& confirm) {
    asked = true;
    confirm = false;
  };
  dir_.WriteFile("src/three.txt", "3");
  zipper.AddFiles("three.txt", 0);
  const std::string before = ReadFile(dir_ / "out.zip");
  zipper.Save();
  EXPECT_TRUE(asked);
  EXPECT_EQ(ReadFile(dir_ / "out.zip"), before);
}

TEST_F(Components, ChangingFileNameSavesThePreviousArchive) {
  dir_.WriteFile("a.txt", "a");
  TAbZipper zipper;
  zipper.SetBaseDirectory(dir_.Path());
  zipper.SetFileName(dir_ / "first.zip");
  zipper.AddFiles("a.txt", 0);
  // Switching to another name saves the pending addition into first.zip, which the unzipper then
  // reads back.
  zipper.SetFileName(dir_ / "second.zip");
  TAbUnZipper unzipper;
  unzipper.SetFileName(dir_ / "first.zip");
  EXPECT_EQ(NamesIn(unzipper), std::vector<std::string>{"a.txt"});
}

TEST_F(Components, AFailedSaveOfThePreviousArchive) {
  dir_.WriteFile("a.txt", "a");
  TAbZipper zipper;
  zipper.SetBaseDirectory(dir_.Path());
  dir_.WriteFile("old.zip", test::AsText(test::BuildArchive({{"b", "b"}})));
  zipper.SetFileName(dir_ / "old.zip");
  // An entry whose local header is not where the directory says makes the save fail.
  static_cast<TAbZipItem*>(zipper.Archive()->ItemList()[0])->SetLocalHeaderOffset(7);
  zipper.AddFiles("a.txt", 0);
  TAbArchive* previous = zipper.Archive();
  // The previous archive's save fails inside SetFileName and comes out as StreamError, and the new
  // name is never opened.
  EXPECT_THROW(zipper.SetFileName(dir_ / "next.zip"), StreamError);
  EXPECT_EQ(zipper.Archive(), previous);  // the zipper keeps it open
  EXPECT_FALSE(PathExists(dir_ / "next.zip"));

  // The unzipper lets the previous archive go whatever its save does.
  dir_.WriteFile("b.zip", test::AsText(test::BuildArchive({{"b", "b"}})));
  TAbUnZipper unzipper;
  unzipper.SetFileName(dir_ / "b.zip");
  // An entry whose local header is not where the directory says makes the save fail.
  static_cast<TAbZipItem*>(unzipper.Archive()->ItemList()[0])->SetLocalHeaderOffset(7);
  // Marking the archive dirty makes its save run when the same file is reopened. The reopening
  // still succeeds and lists the entry stored on disk.
  unzipper.Archive()->SetIsDirty(true);
  unzipper.SetFileName(dir_ / "b.zip");
  EXPECT_EQ(NamesIn(unzipper), std::vector<std::string>{"b"});
}

TEST_F(Components, ACommentTooLongForAZipArchiveIsAnEngineError) {
  TAbZipper zipper;
  zipper.SetFileName(dir_ / "c.zip");
  // 0x10000 is 65536 bytes, one more than a ZIP header's field can hold.
  ExpectFailure<EAbZipFieldTooLong>(
      [&] { zipper.SetComment(std::string(0x10000, 'c')); },
      "Name, extra field or comment too long - a ZIP header holds 65535 bytes");
}

TEST_F(Components, TheUnzipperExtractsThroughItsHooks) {
  dir_.WriteFile("a.zip", test::AsText(test::BuildArchive({{"a.txt", "alpha"}})));
  dir_.MakeFolder("out");
  std::vector<int> codes;
  TAbUnZipper unzipper;
  unzipper.OnProcessItemFailure = [&](TAbBaseComponent*, TAbArchiveItem*, TAbProcessType type,
                                      TAbErrorClass, int code) {
    EXPECT_EQ(type, ptExtract);
    codes.push_back(code);
  };
  unzipper.SetBaseDirectory(dir_ / "out");
  unzipper.SetFileName(dir_ / "a.zip");
  unzipper.ExtractFiles("*.*");
  // A clean extraction reports no item failure and writes the entry under the base folder.
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(ReadFile(dir_ / "out/a.txt"), "alpha");
  EXPECT_EQ(unzipper.Version(), "5.0");
}

}  // namespace
}  // namespace kovlin
