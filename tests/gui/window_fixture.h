// The real window over a folder of the test's own, and the ways a user drives it.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/directory_list_box.h"
#include "app/file_list_box.h"
#include "app/graphic_button.h"
#include "app/main_window.h"
#include "app/qt_conversions.h"
#include "tests/commands/fake_dialogs.h"
#include "tests/support/temp_dir.h"

namespace kovlin::test {

inline const QColor kMaroon(128, 0, 0);
inline const QColor kBlack(0, 0, 0);
inline const std::string kConfirmTitle = " Devam Edilsin Mi ?";
inline const std::string kSizeRefused = "klasör boyutu büyük olduğundan, zipleme yapılamaz. ";
inline const DialogCall kBadExtension =
    Warning("UYARI", "zipinden açılacak dosyanın uzantısı (.zip, .rar, .exe) olabilir.  ");

// Drives the real window over a folder of the test's own.
class WindowTest : public ::testing::Test {
 protected:
  void Open(const std::string& folder, std::vector<MountedVolume> volumes = {{"/", "", ""}}) {
    form_ = std::make_unique<TForm1>(dialogs_, folder, std::move(volumes));
    if (record_runs_)
      form_->SetCommandRun([this](const AcceptedCommand& command) { runs_.push_back(command); });
    form_->show();
  }

  template <typename Control>
  Control* Find(const char* name) {
    auto* control = form_->findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  GraphicButton* ZipButton() { return Find<GraphicButton>("Button_ziple"); }
  GraphicButton* ExtractButton() { return Find<GraphicButton>("Button_unzip"); }
  FileListBox* Files() { return Find<FileListBox>("FileListBox1"); }
  DirectoryListBox* Folders() { return Find<DirectoryListBox>("DirectoryListBox_hedef"); }
  QWidget* ExtractPanel() { return Find<QWidget>("Panel_zipindencikar"); }
  std::string NameLabel() { return ToStdString(Find<QLabel>("Label_dosyaklasor_adi")->text()); }
  std::string KindLabel() { return ToStdString(Find<QLabel>("label_dosyami_klasormu")->text()); }

  std::vector<std::string> FileNames() {
    std::vector<std::string> names;
    for (int row = 0; row < Files()->count(); ++row)
      names.push_back(ToStdString(Files()->item(row)->text()));
    return names;
  }

  void ClickFile(const std::string& name) {
    const auto items = Files()->findItems(ToQString(name), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name;
    QTest::mouseClick(Files()->viewport(), Qt::LeftButton, {},
                      Files()->visualItemRect(items.front()).center());
  }

  void DoubleClickFolder(const std::string& name) {
    const auto items = Folders()->findItems(ToQString(name), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name;
    // As the system delivers it: a click, then the second press as a double click.
    const QPoint at = Folders()->visualItemRect(items.front()).center();
    QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Folders()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(Folders()->viewport(), Qt::LeftButton, {}, at);
  }

  // Chooses the filter's second entry as a user does, with the keyboard.
  void ChooseZipRarFilter() {
    auto* filter = Find<QComboBox>("FilterComboBox1");
    ASSERT_EQ(filter->currentIndex(), 0);
    QTest::keyClick(filter, Qt::Key_Down);
    ASSERT_EQ(filter->currentIndex(), 1);
  }

  // The mode as the user sees it: the four captions in one colour.
  void ExpectModeColour(const QColor& colour) {
    EXPECT_EQ(ZipButton()->FontColor(), colour);
    EXPECT_EQ(ExtractButton()->FontColor(), colour);
    for (const char* label : {"Label_dosyaklasor_adi", "label_dosyami_klasormu"})
      EXPECT_EQ(Find<QLabel>(label)->palette().color(QPalette::WindowText), colour) << label;
  }

  test::TempDir dir_;
  FakeDialogs dialogs_;
  // Commands that passed their checks, recorded in place of the engine run unless a test
  // turns this off before Open.
  bool record_runs_ = true;
  std::vector<AcceptedCommand> runs_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace kovlin::test
