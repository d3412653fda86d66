// The program's one window: drive, folder and file lists, the two command buttons with their
// pictures, the labels that name the selection, and the web link. The handlers keep the names
// they have always had; the mode (folder or file) lives in the font colour of Button_ziple.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_runs.h"
#include "commands/dialogs.h"
#include "commands/mounted_volumes.h"
#include "commands/selection.h"

class QLabel;

namespace kovlin {

class DirectoryListBox;
class DriveComboBox;
class FileListBox;
class FilterComboBox;
class GraphicButton;
class Panel;
class Picture;

// A command that passed its checks and confirmation, with the path it acts on.
struct AcceptedCommand {
  enum class Kind { kZipFolder, kZipFile, kExtract };
  Kind kind;
  std::string path;
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 802;
  static constexpr int kClientHeight = 490;
  // A frame of the window's colour around the client area.
  static constexpr int kBorderWidth = 10;
  static constexpr int kLeft = 212;
  static constexpr int kTop = 147;

  // The folder list starts at the folder; the drive selector offers the volumes. Message boxes
  // go through the dialogs, which must outlive the window.
  TForm1(Dialogs& dialogs, const std::string& start_folder, std::vector<MountedVolume> volumes,
         QWidget* parent = nullptr);

  // What runs once a command passed its checks in place of the engine run; tests of the
  // checks record the commands with it. An empty function restores the engine run.
  void SetCommandRun(std::function<void(const AcceptedCommand&)> run);
  // The components the commands run through. The window sets no event handler on them.
  CommandRuns& Commands() { return commands_; }

  const Selection& CurrentSelection() const { return selection_; }
  // The area the controls' positions are given in, kClientWidth x kClientHeight.
  QWidget* ClientArea() const { return client_; }

  // Handlers. Each is what the event it is named for runs.
  void FormShow();
  void Label_webClick();
  void DirectoryListBox_hedefChange();
  void FileListBox1Change();
  void Button_zipleClick();
  void Button_unzipClick();
  void FilterComboBox1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls(const std::string& start_folder, std::vector<MountedVolume> volumes);
  void ConnectHandlers();
  // File mode is a black Button_ziple caption; any other colour is folder mode.
  bool InFileMode() const;
  void SetModeColour(const QColor& colour);
  void Run(const AcceptedCommand& command);
  // The engine run of a command under the busy cursor, then the lists refreshed and the result
  // shown. An engine failure passes on with the cursor restored and nothing else changed.
  void RunCommand(const AcceptedCommand& command);
  // Repaints both lists, re-builds the folder list and re-reads the file list, whose change
  // notifications leave the window in file mode with nothing selected.
  void RefreshLists();
  // Runs a handler for an event; an error it raises is shown, not passed to the event loop.
  void Guarded(void (TForm1::*handler)());

  Dialogs& dialogs_;
  Selection selection_;
  std::function<void(const AcceptedCommand&)> command_run_;
  CommandRuns commands_;
  QWidget* client_ = nullptr;

  // The controls, owned by their parents in the usual Qt way.
  Panel* Panel3 = nullptr;
  Picture* Image1 = nullptr;
  Panel* Panel1 = nullptr;
  GraphicButton* Button_ziple = nullptr;
  Panel* Panel_zipindencikar = nullptr;
  Picture* Image2 = nullptr;
  Panel* Panel2 = nullptr;
  GraphicButton* Button_unzip = nullptr;
  Panel* Panel5 = nullptr;
  QLabel* Label_cifttiklayin_sol = nullptr;
  QLabel* Label_web = nullptr;
  DriveComboBox* DriveComboBox_hedef = nullptr;
  DirectoryListBox* DirectoryListBox_hedef = nullptr;
  Panel* Panel6 = nullptr;
  QLabel* label_dosyami_klasormu = nullptr;
  QLabel* Label_dosyaklasor_adi = nullptr;
  Panel* Panel7 = nullptr;
  FileListBox* FileListBox1 = nullptr;
  FilterComboBox* FilterComboBox1 = nullptr;
};

}  // namespace kovlin
