/*
 * Drives the real main window through the WindowTest fixture: each test writes files into a
 * temporary folder, opens the window on it, and clicks, double-clicks or keys through its widgets.
 * The tests check the name and kind labels, the mode colour, whether the extract panel shows, the
 * layout and palette, and what the zip and extract buttons lead to. A command either ends in a
 * dialog recorded in dialogs_.calls or is accepted and recorded in runs_. Tests that loop over
 * cases use a fresh TempDir per case and reset form_ before the next one.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QUrl>
#include <memory>
#include <stdexcept>

#include "app/directory_list_box.h"
#include "app/file_list_box.h"
#include "app/graphic_button.h"
#include "app/picture.h"
#include "app/qt_conversions.h"
#include "platform/file_system.h"
#include "tests/commands/fake_dialogs.h"
#include "tests/commands/sparse_file.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::DialogCall;
using test::FakeDialogs;
using test::kBadExtension;
using test::kBlack;
using test::kConfirmTitle;
using test::kMaroon;
using test::kSizeRefused;
using test::Message;
using test::Question;
using test::Warning;
using test::WindowTest;

// Names starting with a dot are left out of the file list, and the rest come sorted.
TEST_F(WindowTest, StartsInFolderModeOnItsFolder) {
  dir_.WriteFile("proje/rapor.txt", "r");
  dir_.WriteFile("proje/arsiv.zip", "z");
  dir_.WriteFile("proje/.gizli", "h");
  dir_.MakeFolder("proje/alt");
  Open(dir_ / "proje");

  EXPECT_EQ(ToStdString(form_->windowTitle()), "MERDOVA KOVLIN v1.01 - Beta  ( ÜCRETSİZ )");
  EXPECT_EQ(NameLabel(), "proje");
  EXPECT_EQ(KindLabel(), "klasörünü");
  ExpectModeColour(kMaroon);
  EXPECT_FALSE(ExtractPanel()->isVisible());
  EXPECT_EQ(Folders()->Directory(), dir_ / "proje");
  EXPECT_EQ(Files()->Mask(), "*.*");
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"arsiv.zip", "rapor.txt"}));
  // In folder mode the selection is the folder itself, and its parent is one level up.
  EXPECT_EQ(form_->CurrentSelection().Path(), dir_ / "proje");
  EXPECT_EQ(form_->CurrentSelection().Parent(), dir_.Path());
  EXPECT_TRUE(dialogs_.calls.empty());
}

TEST_F(WindowTest, LayoutAsDesigned) {
  Open(dir_.Path());
  // Equal minimum and maximum sizes keep the window from being resized.
  EXPECT_EQ(form_->ClientArea()->size(), QSize(802, 490));
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());  // not resizable

  // Each control's expected parent, by object name, and its geometry relative to that parent.
  struct Place {
    const char* name;
    const char* parent;
    QRect geometry;
  } places[] = {
      {"Panel3", "ClientArea", {460, 295, 132, 172}},
      {"Image1", "Panel3", {24, 15, 86, 108}},
      {"Panel1", "Panel3", {0, 129, 132, 43}},
      {"Button_ziple", "Panel1", {4, 4, 124, 33}},
      {"Panel_zipindencikar", "ClientArea", {620, 295, 131, 172}},
      {"Image2", "Panel_zipindencikar", {10, 20, 96, 99}},
      {"Panel2", "Panel_zipindencikar", {0, 129, 131, 43}},
      {"Button_unzip", "Panel2", {3, 4, 122, 33}},
      {"Panel5", "ClientArea", {0, 0, 373, 490}},
      {"Label_cifttiklayin_sol", "Panel5", {72, 394, 240, 16}},
      {"Label_web", "Panel5", {83, 462, 141, 13}},
      {"DriveComboBox_hedef", "Panel5", {72, 40, 240, 24}},
      {"DirectoryListBox_hedef", "Panel5", {72, 70, 240, 324}},
      {"Panel6", "ClientArea", {382, 259, 433, 35}},
      {"label_dosyami_klasormu", "Panel6", {0, 19, 433, 16}},
      {"Label_dosyaklasor_adi", "Panel6", {0, 0, 433, 18}},
      {"Panel7", "ClientArea", {377, 0, 424, 249}},
      {"FileListBox1", "Panel7", {75, 70, 288, 115}},
      {"FilterComboBox1", "Panel7", {75, 40, 288, 24}},
  };
  // ASSERT_NE ends the test at the first missing control, before a null pointer could be
  // dereferenced.
  for (const Place& place : places) {
    QWidget* control = Find<QWidget>(place.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(place.parent))
        << place.name;
    EXPECT_EQ(control->geometry(), place.geometry) << place.name;
  }

  // The window and the light panels share one blue, the two list panels another.
  const QColor light_blue(185, 220, 255);
  const QColor dark_blue(0, 65, 130);
  EXPECT_EQ(form_->palette().color(QPalette::Window), light_blue);
  for (const char* name : {"Panel3", "Panel1", "Panel_zipindencikar", "Panel2", "Panel6"})
    EXPECT_EQ(Find<QWidget>(name)->palette().color(QPalette::Window), light_blue) << name;
  for (const char* name : {"Panel5", "Panel7"})
    EXPECT_EQ(Find<QWidget>(name)->palette().color(QPalette::Window), dark_blue) << name;
  EXPECT_EQ(Find<QWidget>("Label_cifttiklayin_sol")->palette().color(QPalette::Window),
            QColor(182, 182, 182));
  EXPECT_EQ(Find<QWidget>("Label_web")->palette().color(QPalette::WindowText), Qt::white);

  struct Caption {
    const char* name;
    std::string text;
  } captions[] = {
      {"Label_cifttiklayin_sol", "  klasörü çift tıklayıp seçebilirsiniz."},
      {"Label_web", "www.example.org"},
  };
  for (const Caption& caption : captions)
    EXPECT_EQ(ToStdString(Find<QLabel>(caption.name)->text()), caption.text);
  EXPECT_EQ(ToStdString(ZipButton()->text()), "Ziple");
  EXPECT_EQ(ToStdString(ExtractButton()->text()), "Zipten Çıkar");

  auto* filter = Find<QComboBox>("FilterComboBox1");
  ASSERT_EQ(filter->count(), 2);
  EXPECT_EQ(ToStdString(filter->itemText(0)), "Klasördeki Tüm Dosyalar (*.*)");
  EXPECT_EQ(ToStdString(filter->itemText(1)), "*.zip;  *.rar; ");

  // Keyboard focus visits the drive selector, the folder list, the file list and the filter.
  std::vector<QString> order;
  // The focus chain is circular: it is walked from the drive selector until it returns there, and
  // only widgets that accept Tab focus are kept, so panels and labels in the chain do not count.
  QWidget* widget = Find<QWidget>("DriveComboBox_hedef");
  do {
    if (widget->focusPolicy() & Qt::TabFocus) order.push_back(widget->objectName());
    widget = widget->nextInFocusChain();
  } while (widget != Find<QWidget>("DriveComboBox_hedef"));
  EXPECT_EQ(order, (std::vector<QString>{"DriveComboBox_hedef", "DirectoryListBox_hedef",
                                         "FileListBox1", "FilterComboBox1"}));
}

TEST_F(WindowTest, ClickingAFileSwitchesToFileMode) {
  dir_.WriteFile("proje/rapor.txt", "r");
  dir_.WriteFile("proje/arsiv.zip", "z");
  Open(dir_ / "proje");

  ClickFile("rapor.txt");
  EXPECT_EQ(NameLabel(), "rapor.txt");
  EXPECT_EQ(KindLabel(), "dosyasını");
  ExpectModeColour(kBlack);
  EXPECT_TRUE(ExtractPanel()->isVisible());
  EXPECT_EQ(form_->CurrentSelection().Path(), dir_ / "proje/rapor.txt");
  // The extension is reported without its dot.
  EXPECT_EQ(form_->CurrentSelection().Extension(), "txt");
}

TEST_F(WindowTest, TheZipRarFilterListsOnlyArchivesAndSelectsNothing) {
  // d.zip.txt fails the mask, .e.zip is hidden, and the folder g.zip is not a file; B.RAR passes,
  // so the mask ignores case.
  for (const char* name : {"a.zip", "B.RAR", "c.txt", "d.zip.txt", ".e.zip", "f.rar"})
    dir_.WriteFile(std::string("proje/") + name, name);
  dir_.MakeFolder("proje/g.zip");
  Open(dir_ / "proje");

  ChooseZipRarFilter();
  // The mask is the filter's text with its spaces removed.
  EXPECT_EQ(Files()->Mask(), "*.zip;*.rar;");
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"a.zip", "B.RAR", "f.rar"}));
  // Choosing a filter re-reads the list and drops the selection, so the window is in file mode
  // with an empty name label.
  EXPECT_TRUE(Files()->selectedItems().isEmpty());
  EXPECT_EQ(NameLabel(), "");
  EXPECT_EQ(KindLabel(), "dosyasını");
  ExpectModeColour(kBlack);
  EXPECT_TRUE(ExtractPanel()->isVisible());  // the list is not empty

  // Nothing selected: the zip command has nothing to zip.
  ZipButton()->click();
  EXPECT_EQ(dialogs_.calls, std::vector{Message("ziplenecek dosya yok")});
  // Refused before any run is recorded.
  EXPECT_TRUE(runs_.empty());
}

TEST_F(WindowTest, AnEmptyListHidesTheExtractPanelInFileMode) {
  dir_.WriteFile("proje/c.txt", "c");
  Open(dir_ / "proje");
  ChooseZipRarFilter();
  ExpectModeColour(kBlack);
  EXPECT_EQ(Files()->Count(), 0);
  // The extract panel needs both file mode and a list with at least one entry.
  EXPECT_FALSE(ExtractPanel()->isVisible());
}

TEST_F(WindowTest, DoubleClickingAFolderEntersItInFolderMode) {
  dir_.WriteFile("proje/alt/ic.txt", "i");
  dir_.WriteFile("proje/rapor.txt", "r");
  dir_.MakeFolder("proje/.gizli");
  Open(dir_ / "proje");
  ClickFile("rapor.txt");

  // Hidden folders are left out of the folder list too.
  EXPECT_EQ(Folders()->findItems(".gizli", Qt::MatchExactly).size(), 0);
  DoubleClickFolder("alt");
  EXPECT_EQ(Folders()->Directory(), dir_ / "proje/alt");
  EXPECT_EQ(FileNames(), std::vector<std::string>{"ic.txt"});
  EXPECT_EQ(NameLabel(), "alt");
  EXPECT_EQ(KindLabel(), "klasörünü");
  ExpectModeColour(kMaroon);  // the file list re-read first; the folder's change came last
  EXPECT_FALSE(ExtractPanel()->isVisible());

  // The folder list also shows the parents, so double-clicking a parent's name moves up.
  DoubleClickFolder("proje");  // a parent above it
  EXPECT_EQ(Folders()->Directory(), dir_ / "proje");
}

TEST_F(WindowTest, ChoosingAVolumeOpensItsMountPoint) {
  dir_.WriteFile("disk/dosya.txt", "d");
  // Two volumes are given here; the key press below moves the selector from the first to the
  // second, and its folder opens.
  Open(dir_.Path(), {{"/", "", ""}, {dir_ / "disk", "/dev/sdb1", "ext4"}});
  auto* drives = Find<QComboBox>("DriveComboBox_hedef");
  EXPECT_EQ(drives->currentIndex(), 0);

  QTest::keyClick(drives, Qt::Key_Down);
  EXPECT_EQ(Folders()->Directory(), dir_ / "disk");
  EXPECT_EQ(FileNames(), std::vector<std::string>{"dosya.txt"});
  EXPECT_EQ(NameLabel(), "disk");
  ExpectModeColour(kMaroon);

  // Leaving the volume through the folder list shows the root's volume again.
  DoubleClickFolder(NamePartOf(dir_.Path()));
  // dir_ lies under the first volume, so leaving the second one brings the selector back to index
  // 0.
  EXPECT_EQ(drives->currentIndex(), 0);
}

// The zip command in folder mode, over folders of the sizes and attributes that matter.
TEST_F(WindowTest, ZipInFolderModeChecksTheFolder) {
  // The limit lies on the total size: 1,000,000,000 bytes in two files is accepted, and
  // 1,000,000,001 is refused. An empty folder, a read-only folder and a hidden folder are refused
  // as well.
  struct Case {
    const char* folder;
    std::vector<std::int64_t> sizes;  // of the files in it
    mode_t mode;                      // the folder's own permissions
    bool accepted;
  } cases[] = {
      {"bos", {}, 0755, false},
      {"fazla", {1'000'000'000, 1}, 0755, false},
      {"salt_okunur", {10}, 0555, false},  // read-only: 0x11
      {".gizli", {10}, 0755, false},       // hidden: 0x12
      {"tam", {600'000'000, 400'000'000}, 0755, true},
      {"tek_bayt", {1}, 0755, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    test::TempDir dir;
    const std::string folder = dir.MakeFolder(c.folder);
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      test::MakeSparseFile(folder + "/f" + std::to_string(i), c.sizes[i]);
    // The mode is set after the files are written, since 0555 would stop them being created
    // inside.
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    dialogs_.calls.clear();
    runs_.clear();
    Open(folder);

    ZipButton()->click();
    if (c.accepted) {
      const std::string question =
          folder + " ziplemeyi (sıkıştırmayı) seçtiniz. \r\rDevam Edilsin Mi ?";
      EXPECT_EQ(dialogs_.calls, std::vector{Question(kConfirmTitle, question)});
      ASSERT_EQ(runs_.size(), 1u);
      EXPECT_EQ(runs_[0].kind, AcceptedCommand::Kind::kZipFolder);
      EXPECT_EQ(runs_[0].path, folder);
    } else {
      EXPECT_EQ(dialogs_.calls, std::vector{Message(kSizeRefused)});
      EXPECT_TRUE(runs_.empty());
    }
    // Closes the window so the next case opens a new one on its own folder.
    form_.reset();
  }
}

TEST_F(WindowTest, ZipGoesOnOnlyOnYes) {
  dir_.WriteFile("proje/rapor.txt", "rapor");
  // Only kYes, tried last, leads to a run; kNo and kCancel both stop the command.
  for (DialogAnswer answer : {DialogAnswer::kNo, DialogAnswer::kCancel, DialogAnswer::kYes}) {
    dialogs_.answer = answer;
    runs_.clear();
    Open(dir_ / "proje");
    QTest::mouseClick(Find<Picture>("Image1"), Qt::LeftButton);  // the picture is a button too
    EXPECT_EQ(runs_.size(), answer == DialogAnswer::kYes ? 1u : 0u);
  }
}

TEST_F(WindowTest, ZipInFileModeAsksAboutTheSelectedFile) {
  dir_.WriteFile("proje/rapor.txt", "rapor");
  Open(dir_ / "proje");
  ClickFile("rapor.txt");

  QTest::mouseClick(ZipButton(), Qt::LeftButton);
  EXPECT_EQ(dialogs_.calls,
            std::vector{Question(kConfirmTitle,
                                 "rapor.txt ziplemeyi (sıkıştırmayı) seçtiniz.. \r\r"
                                 "Devam Edilsin Mi ?")});
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].kind, AcceptedCommand::Kind::kZipFile);
  EXPECT_EQ(runs_[0].path, dir_ / "proje/rapor.txt");
}

TEST_F(WindowTest, ExtractChecksTheExtension) {
  // The extension is compared as written, so a.ZIP and b.Zip are refused while zip, rar and exe
  // pass. It is taken after the last dot of the whole path, which is why x.y/dosya fails and a
  // name with no dot is checked whole.
  struct Case {
    const char* folder;
    const char* file;
    bool accepted;
  } cases[] = {
      {"proje", "a.ZIP", false}, {"proje", "b.Zip", false}, {"proje", "noktasiz", false},
      {"x.y", "dosya", false},  // the extension would be "y/dosya"
      {"proje", "c.zip", true},  {"proje", "d.rar", true},  {"proje", "e.exe", true},
      {"proje", "zip", true},  // no dot: the whole name is the extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // WriteFile returns the full path, which the accepted run must carry.
    const std::string path = dir_.WriteFile(std::string(c.folder) + "/" + c.file, "x");
    dialogs_.calls.clear();
    runs_.clear();
    Open(dir_ / c.folder);
    ClickFile(c.file);
    ASSERT_TRUE(ExtractButton()->isVisible());

    QTest::mouseClick(ExtractButton(), Qt::LeftButton);
    if (c.accepted) {
      EXPECT_TRUE(dialogs_.calls.empty());
      ASSERT_EQ(runs_.size(), 1u);
      EXPECT_EQ(runs_[0].kind, AcceptedCommand::Kind::kExtract);
      EXPECT_EQ(runs_[0].path, path);
    } else {
      EXPECT_EQ(dialogs_.calls, std::vector{kBadExtension});
      EXPECT_TRUE(runs_.empty());
    }
  }
}

TEST_F(WindowTest, ExtractWithNothingSelectedOrInFolderMode) {
  dir_.WriteFile("proje/a.zip", "a");
  Open(dir_ / "proje");

  // After a re-read nothing is selected: the extension is empty and refused.
  ChooseZipRarFilter();
  // The second picture starts the extract command, as the first starts the zip command.
  QTest::mouseClick(Find<Picture>("Image2"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.calls, std::vector{kBadExtension});

  // Re-building the folder list returns to folder mode without re-reading the files, so the
  // selected archive's extension stays; the command still does not run in folder mode.
  dialogs_.calls.clear();
  ClickFile("a.zip");
  Folders()->Rebuild();
  ExpectModeColour(kMaroon);
  EXPECT_EQ(form_->CurrentSelection().Extension(), "zip");
  // The slot is called directly because the extract panel is hidden in folder mode; folder mode
  // ends the command without any dialog.
  form_->Button_unzipClick();
  EXPECT_TRUE(dialogs_.calls.empty());
  EXPECT_TRUE(runs_.empty());
}

TEST_F(WindowTest, AnErrorThatEndsACommandIsShown) {
  dir_.WriteFile("proje/rapor.txt", "rapor");
  Open(dir_ / "proje");
  // The replacement run throws, so the text of the exception must reach an error box.
  form_->SetCommandRun([](const AcceptedCommand&) { throw std::runtime_error("File not found"); });
  ZipButton()->click();
  // The confirmation comes first, then the error.
  ASSERT_EQ(dialogs_.calls.size(), 2u);
  EXPECT_EQ(dialogs_.calls[1], test::Error("File not found"));
}

// Receives what the desktop would open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> opened;

 public slots:
  // setUrlHandler finds this slot by the name "Open", so it must stay a slot with this name and a
  // QUrl argument.
  void Open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(WindowTest, TheLinkOpensTheConfiguredAddress) {
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
  Open(dir_.Path());
  QTest::mouseClick(Find<QLabel>("Label_web"), Qt::LeftButton);
  // The handler is removed before the recorder goes out of scope, so no later test can reach a
  // destroyed object.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  EXPECT_EQ(recorder.opened, std::vector{QUrl(QStringLiteral("https://www.example.org/"))});
}

}  // namespace
}  // namespace kovlin

#include "main_window_test.moc"
