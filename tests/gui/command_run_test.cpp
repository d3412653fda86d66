// The two commands run through the engine from the real window: where the archives and the
// extracted files land, the result texts, the state the window is left in, and the error box.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/utils/folders.h"
#include "components/unzipper.h"
#include "components/zipper.h"
#include "platform/file_system.h"
#include "tests/gui/window_fixture.h"

namespace kovlin {
namespace {

using test::kBadExtension;
using test::kBlack;
using test::Message;
using test::ReadFile;

std::vector<std::string> EntryNames(const std::string& archive) {
  TAbUnZipper unzipper;
  unzipper.SetFileName(archive);
  std::vector<std::string> names;
  for (int i = 0; i < unzipper.Count(); ++i) names.push_back(unzipper.GetItem(i)->StoredName());
  return names;
}

// An archive of the named files of a folder, made by the engine; with a password every entry
// is encrypted.
void MakeArchive(const std::string& archive, const std::string& folder,
                 const std::vector<std::string>& names, const std::string& password = "") {
  ForceFolders(FolderPartOf(archive));
  TAbZipper zipper;
  zipper.SetBaseDirectory(folder);
  zipper.SetFileName(archive);
  zipper.SetPassword(password);
  for (const std::string& name : names) zipper.AddSingleFile(name);
  zipper.Save();
}

bool CursorIsBusy() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

class CommandRunTest : public test::WindowTest {
 protected:
  CommandRunTest() { record_runs_ = false; }

  // The state every successful command leaves: file mode, nothing selected, no name, the
  // result text, the normal cursor and no message box.
  void ExpectFinished(const std::string& result) {
    EXPECT_TRUE(dialogs_.calls.empty());
    EXPECT_EQ(KindLabel(), result);
    EXPECT_EQ(NameLabel(), "");
    ExpectModeColour(kBlack);
    EXPECT_EQ(Files()->FileName(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  // After a successful command neither button has anything to act on.
  void ExpectButtonsRefuse() {
    dialogs_.calls.clear();
    ZipButton()->click();
    EXPECT_EQ(dialogs_.calls, std::vector{Message("ziplenecek dosya yok")});
    dialogs_.calls.clear();
    form_->Button_unzipClick();
    EXPECT_EQ(dialogs_.calls, std::vector{kBadExtension});
  }
};

TEST_F(CommandRunTest, ZippingAFolderWritesItsArchiveBesideItAndShowsTheParent) {
  dir_.WriteFile("proje/a.txt", "a");
  dir_.WriteFile("proje/alt/b.txt", "bb");
  dir_.WriteFile("proje/.gizli", "hidden files stay out");
  dir_.MakeFolder("proje/bos");
  Open(dir_ / "proje");
  bool busy_while_saving = false;
  form_->Commands().Zipper().OnArchiveSaveProgress = [&](TAbBaseComponent*, std::uint8_t, bool&) {
    busy_while_saving = CursorIsBusy();
  };

  ZipButton()->click();
  ASSERT_EQ(dialogs_.calls.size(), 1u);  // the confirmation
  dialogs_.calls.clear();
  EXPECT_EQ(EntryNames(dir_ / "proje.zip"), (std::vector<std::string>{"a.txt", "alt/b.txt"}));
  EXPECT_TRUE(busy_while_saving);
  ExpectFinished("Klasör Ziplendi.");
  EXPECT_EQ(Folders()->Directory(), dir_.Path());
  EXPECT_EQ(FileNames(), std::vector<std::string>{"proje.zip"});
  ExpectButtonsRefuse();
}

TEST_F(CommandRunTest, ZippingAFolderAgainBringsItsArchiveUpToDate) {
  dir_.WriteFile("proje/a.txt", "a");
  dir_.WriteFile("proje/b.txt", "unchanged");
  Open(dir_ / "proje");
  ZipButton()->click();
  const std::string first = ReadFile(dir_ / "proje.zip");

  // Unchanged: the archive stays as it was, byte for byte.
  DoubleClickFolder("proje");
  ZipButton()->click();
  EXPECT_EQ(ReadFile(dir_ / "proje.zip"), first);

  // A changed file replaces its entry; a new file is added; the unchanged one stays.
  dir_.WriteFile("proje/a.txt", "changed");
  dir_.WriteFile("proje/yeni.txt", "new");
  DoubleClickFolder("proje");
  dialogs_.calls.clear();
  ZipButton()->click();
  dialogs_.calls.clear();
  EXPECT_EQ(EntryNames(dir_ / "proje.zip"),
            (std::vector<std::string>{"a.txt", "b.txt", "yeni.txt"}));
  ExpectFinished("Klasör Ziplendi.");

  const std::string out = dir_.MakeFolder("out");
  TAbUnZipper unzipper;
  unzipper.SetFileName(dir_ / "proje.zip");
  unzipper.SetBaseDirectory(out);
  unzipper.ExtractFiles("*.*");
  EXPECT_EQ(ReadFile(out + "/a.txt"), "changed");
  EXPECT_EQ(ReadFile(out + "/b.txt"), "unchanged");
  EXPECT_EQ(ReadFile(out + "/yeni.txt"), "new");
}

// A file that cannot go in (its name differs from an entry's in the case of a letter alone)
// fails the command: the error box names it, and no success text is shown.
TEST_F(CommandRunTest, AZipCommandWithAFailedFileShowsTheErrorBoxAndNoSuccessText) {
  dir_.WriteFile("proje/notlar.txt", "notes");
  Open(dir_ / "proje");
  ZipButton()->click();
  const std::string first = ReadFile(dir_ / "proje.zip");

  ASSERT_EQ(::rename((dir_ / "proje/notlar.txt").c_str(), (dir_ / "proje/Notlar.txt").c_str()), 0);
  DoubleClickFolder("proje");
  dialogs_.calls.clear();
  ZipButton()->click();
  ASSERT_EQ(dialogs_.calls.size(), 2u);  // the confirmation, then the failure
  EXPECT_EQ(dialogs_.calls[1],
            test::Error("Notlar.txt: Cannot insert file - duplicates stored name"));
  EXPECT_EQ(KindLabel(), "dosyasını");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(ReadFile(dir_ / "proje.zip"), first);
}

TEST_F(CommandRunTest, ZippingAFileWritesOneEntryUnderItsBareName) {
  dir_.WriteFile("proje/rapor.txt", "top");
  dir_.WriteFile("proje/alt/rapor.txt", "nested, same name");
  dir_.WriteFile("proje/diger.txt", "other");
  Open(dir_ / "proje");
  ClickFile("rapor.txt");

  ZipButton()->click();
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  dialogs_.calls.clear();
  EXPECT_EQ(EntryNames(dir_ / "proje/rapor.txt.zip"), std::vector<std::string>{"rapor.txt"});
  ExpectFinished("Dosya Ziplendi.");
  EXPECT_EQ(Folders()->Directory(), dir_ / "proje");
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"diger.txt", "rapor.txt", "rapor.txt.zip"}));
  ExpectButtonsRefuse();
}

TEST_F(CommandRunTest, ExtractingWritesBesideTheArchiveAndReplacesFiles) {
  const std::string source = dir_.MakeFolder("kaynak");
  dir_.WriteFile("kaynak/a.txt", "from the archive");
  dir_.WriteFile("kaynak/alt/b.txt", "nested");
  MakeArchive(dir_ / "proje/arsiv.zip", source, {"a.txt", "alt/b.txt"});
  dir_.WriteFile("proje/a.txt", "old content");
  Open(dir_ / "proje");
  ClickFile("arsiv.zip");
  bool busy_while_extracting = false;
  form_->Commands().UnZipper().OnConfirmProcessItem = [&](TAbBaseComponent*, TAbArchiveItem*,
                                                          TAbProcessType, bool& confirm) {
    busy_while_extracting = CursorIsBusy();
    confirm = true;
  };

  ExtractButton()->click();
  EXPECT_EQ(ReadFile(dir_ / "proje/a.txt"), "from the archive");
  EXPECT_EQ(ReadFile(dir_ / "proje/alt/b.txt"), "nested");
  EXPECT_TRUE(busy_while_extracting);
  ExpectFinished("Dosya Zipinden Çıkarıldı.");
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"a.txt", "arsiv.zip"}));
  ExpectButtonsRefuse();
}

// The window asks for no password: the encrypted entry fails on its own and leaves nothing, the
// other entry is extracted, and the command ends with the error box instead of its text.
TEST_F(CommandRunTest, AnEntryThatFailsEndsTheExtractCommandWithTheErrorBox) {
  const std::string source = dir_.MakeFolder("kaynak");
  dir_.WriteFile("kaynak/gizli.txt", "secret");
  dir_.WriteFile("kaynak/acik.txt", "open");
  MakeArchive(dir_ / "proje/sifreli.zip", source, {"gizli.txt"}, "parola");
  {
    TAbZipper zipper;
    zipper.SetBaseDirectory(source);
    zipper.SetFileName(dir_ / "proje/sifreli.zip");
    zipper.AddSingleFile("acik.txt");
    zipper.Save();
  }
  Open(dir_ / "proje");
  ClickFile("sifreli.zip");

  dialogs_.calls.clear();
  ExtractButton()->click();
  EXPECT_FALSE(PathExists(dir_ / "proje/gizli.txt"));
  EXPECT_EQ(ReadFile(dir_ / "proje/acik.txt"), "open");
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  EXPECT_EQ(dialogs_.calls[0].kind, test::DialogCall::Kind::kError);
  EXPECT_EQ(dialogs_.calls[0].text.rfind("gizli.txt: ", 0), 0u) << dialogs_.calls[0].text;
  // The lists show what was extracted; the label keeps its word, not the result text.
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"acik.txt", "sifreli.zip"}));
  EXPECT_EQ(KindLabel(), "dosyasını");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CommandRunTest, EngineFailuresShowTheErrorBoxAndChangeNothingElse) {
  struct Case {
    const char* name;
    const char* content;
    bool extract;  // else zip the file beside which NAME stands as its archive
    const char* error;
  } cases[] = {
      {"bos.zip", "", true, "Invalid Stream"},
      {"metin.zip", "this is no archive at all", true, "Unhandled Archive Type"},
      {"program.exe", "MZ but no archive appended", true, "Unhandled Archive Type"},
      {"rapor.txt.zip", "no archive either", false, "Unhandled Archive Type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.WriteFile(std::string("proje/") + c.name, c.content);
    dir.WriteFile("proje/rapor.txt", "report");
    dialogs_.calls.clear();
    Open(dir / "proje");
    ClickFile(c.extract ? c.name : "rapor.txt");

    if (c.extract) {
      ExtractButton()->click();
    } else {
      ZipButton()->click();
      ASSERT_FALSE(dialogs_.calls.empty());
      dialogs_.calls.erase(dialogs_.calls.begin());  // the confirmation
    }
    EXPECT_EQ(dialogs_.calls, std::vector{test::Error(c.error)});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(KindLabel(), "dosyasını");
    EXPECT_NE(Files()->FileName(), "");  // not re-read: the selection stays
    EXPECT_EQ(ReadFile(dir / (std::string("proje/") + c.name)), c.content);
    form_.reset();
  }
}

// Nothing to add still makes a ZIP archive: its end record alone, which extracts to nothing.
TEST_F(CommandRunTest, AFolderOfHiddenFilesGivesAnEmptyArchiveThatExtractsToNothing) {
  dir_.WriteFile("proje/.gizli", "hidden");
  Open(dir_ / "proje");
  ZipButton()->click();
  dialogs_.calls.clear();
  EXPECT_EQ(ReadFile(dir_ / "proje.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  ExpectFinished("Klasör Ziplendi.");

  ClickFile("proje.zip");
  ExtractButton()->click();
  ExpectFinished("Dosya Zipinden Çıkarıldı.");
  EXPECT_EQ(FileNames(), std::vector<std::string>{"proje.zip"});
}

// Keeps the files this process writes below a size, as a full disk would: a write past it
// fails (SIGXFSZ ignored) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, old_limit_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = SIG_DFL;
};

std::string Noise(std::size_t count) {
  std::mt19937 random(7);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A save that fails for want of room ends the command with the error box, and the zipper lets
// go of that archive and its pending changes: the archive stays as it was (a new one is not
// left behind empty), and the next zip command works without writing what had failed.
// A disk that fills during extraction: the entry that does not fit fails on its own, the
// other entries are extracted and listed, the error box tells the failure, the file it would
// have replaced keeps its content, nothing half-written is left, and the next command works.
TEST_F(CommandRunTest, AnExtractionOnAFullDiskKeepsTheFilesAndTheNextCommandWorks) {
  const std::string source = dir_.MakeFolder("kaynak");
  const std::string big = Noise(300000);
  dir_.WriteFile("kaynak/big.bin", big);
  dir_.WriteFile("kaynak/small.txt", "small");
  MakeArchive(dir_ / "proje/arsiv.zip", source, {"big.bin", "small.txt"});
  dir_.WriteFile("proje/big.bin", "old content");
  Open(dir_ / "proje");
  ClickFile("arsiv.zip");
  dialogs_.calls.clear();
  {
    const FileSizeLimit full_disk(64 * 1024);
    ExtractButton()->click();
  }
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  EXPECT_EQ(dialogs_.calls[0].kind, test::DialogCall::Kind::kError);
  EXPECT_EQ(dialogs_.calls[0].text.rfind("big.bin: ", 0), 0u) << dialogs_.calls[0].text;
  EXPECT_EQ(ReadFile(dir_ / "proje/big.bin"), "old content");
  EXPECT_EQ(ReadFile(dir_ / "proje/small.txt"), "small");
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"arsiv.zip", "big.bin", "small.txt"}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  dialogs_.calls.clear();
  Open(dir_ / "proje");
  ClickFile("arsiv.zip");
  ExtractButton()->click();
  EXPECT_TRUE(ReadFile(dir_ / "proje/big.bin") == big) << "the next extraction did not land";
  ExpectFinished("Dosya Zipinden Çıkarıldı.");
}

TEST_F(CommandRunTest, AfterAFailedSaveTheNextZipCommandWorks) {
  dir_.WriteFile("proje/a.txt", "a");
  dir_.WriteFile("ikinci/b.txt", "b");
  dir_.WriteFile("ucuncu/big.bin", Noise(300000));
  Open(dir_ / "proje");
  ZipButton()->click();
  const std::string first = ReadFile(dir_ / "proje.zip");
  const std::vector<std::string> listing = test::FolderListing(dir_.Path());

  struct Attempt {
    const char* folder;
    bool archive_existed;
  } attempts[] = {{"proje", true}, {"ucuncu", false}};
  dir_.WriteFile("proje/big.bin", Noise(300000));
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.folder);
    DoubleClickFolder(attempt.folder);
    dialogs_.calls.clear();
    {
      const FileSizeLimit full_disk(64 * 1024);
      ZipButton()->click();
    }
    ASSERT_EQ(dialogs_.calls.size(), 2u);  // the confirmation, then the failure
    EXPECT_EQ(dialogs_.calls[1].kind, test::DialogCall::Kind::kError);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form_->Commands().Zipper().Archive(), nullptr);
    EXPECT_EQ(test::FolderListing(dir_.Path()), listing);  // nothing left behind
    EXPECT_TRUE(ReadFile(dir_ / "proje.zip") == first) << "the archive changed";
    // Back to the parent, where the next folder is chosen.
    DoubleClickFolder(NamePartOf(dir_.Path()));
  }

  DoubleClickFolder("ikinci");
  dialogs_.calls.clear();
  ZipButton()->click();
  ASSERT_EQ(dialogs_.calls.size(), 1u);  // the confirmation alone
  dialogs_.calls.clear();
  ExpectFinished("Klasör Ziplendi.");
  EXPECT_EQ(EntryNames(dir_ / "ikinci.zip"), std::vector<std::string>{"b.txt"});
  // The failed changes were dropped, not written by the command that came next.
  EXPECT_TRUE(ReadFile(dir_ / "proje.zip") == first) << "the failed changes were written";
  EXPECT_FALSE(PathExists(dir_ / "ucuncu.zip"));
}

}  // namespace
}  // namespace kovlin
