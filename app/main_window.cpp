/*
 * Builds the main window at fixed positions, links the drive selector, folder list and file list,
 * and runs the two commands. Every handler goes through Guarded, so an exception from a check or a
 * command ends in an error box instead of leaving the event loop. The window's mode lives in the
 * caption colour of the zip button: a folder change sets folder mode, a file-list change sets file
 * mode, and InFileMode reads it back. Commands go to the function set by SetCommandRun when there
 * is one, and to RunCommand otherwise.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>
#include <QUrl>
#include <exception>
#include <utility>

#include "app/artwork.h"
#include "app/directory_list_box.h"
#include "app/drive_combo_box.h"
#include "app/file_list_box.h"
#include "app/filter_combo_box.h"
#include "app/graphic_button.h"
#include "app/panel.h"
#include "app/picture.h"
#include "app/qt_conversions.h"
#include "commands/command_checks.h"
#include "commands/items_failed.h"
#include "commands/link_settings.h"
#include "commands/printable_text.h"
#include "commands/window_texts.h"

namespace kovlin {
namespace {

// Returns the same pointer, so a control can be created and named in one expression.
template <typename Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

// Margin and indent are zeroed so the text starts exactly at the given geometry.
QLabel* MakeLabel(QWidget* parent, const char* name, std::string_view caption, QRect geometry,
                  Qt::Alignment alignment) {
  auto* label = Named(new QLabel(ToQString(caption), parent), name);
  label->setGeometry(geometry);
  label->setAlignment(alignment);
  label->setMargin(0);
  label->setIndent(0);
  return label;
}

// QLabel draws its text in the WindowText role of its own palette.
void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

// Without autoFillBackground the widget would not paint its Window colour.
void SetBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The hour-glass over the whole application while a command runs; restored however it ends.
class BusyCursor {
 public:
  // The override stays on until the destructor runs, so any exception leaving the scope still
  // restores the cursor. Copying is deleted so that a copy cannot restore it a second time.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Places a child along the bottom or top edge of its parent, across its whole width.
QRect BottomAligned(const QWidget* parent, int height) {
  // Reads the parent's current size, so the parent's geometry must be set before this is called.
  return QRect(0, parent->height() - height, parent->width(), height);
}
QRect TopAligned(const QWidget* parent, int height) { return QRect(0, 0, parent->width(), height); }

}  // namespace

// The frame offers minimise and close but no maximise. The fixed size is the client area plus a
// border on each side, and client_ sits inside that border.
TForm1::TForm1(Dialogs& dialogs, const std::string& start_folder,
               std::vector<MountedVolume> volumes, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));  // replaced when the window is shown
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  SetBackground(this, ToQColor(kLightBlue));
  setFont(FontOf("MS Sans Serif", 11));
  setWindowIcon(QIcon(ClosedZippedFolderPicture()));
  setFixedSize(kClientWidth + 2 * kBorderWidth, kClientHeight + 2 * kBorderWidth);
  move(kLeft, kTop);

  client_ = Named(new QWidget(this), "ClientArea");
  client_->setGeometry(kBorderWidth, kBorderWidth, kClientWidth, kClientHeight);

  // Handlers are connected only after every control exists and is linked, so no handler runs on a
  // half-built window.
  CreateControls(start_folder, std::move(volumes));
  ConnectHandlers();
}

void TForm1::CreateControls(const std::string& start_folder, std::vector<MountedVolume> volumes) {
  const QColor light_blue = ToQColor(kLightBlue);
  const QColor dark_blue = ToQColor(kDarkBlue);

  // The zip command: its picture and button.
  Panel3 = Named(new Panel(client_, light_blue), "Panel3");
  // Set before BottomAligned reads the panel's size for Panel1.
  Panel3->setGeometry(460, 295, 132, 172);
  Image1 = Named(new Picture(Panel3, ClosedZippedFolderPicture()), "Image1");
  Image1->setGeometry(24, 15, 86, 108);
  Panel1 = Named(new Panel(Panel3, light_blue), "Panel1");
  Panel1->setGeometry(BottomAligned(Panel3, 43));
  Panel1->SetBevels(Bevel::kRaised, Bevel::kNone, 5);
  Button_ziple = Named(new GraphicButton(Panel1, light_blue), "Button_ziple");
  Button_ziple->setGeometry(4, 4, 124, 33);
  Button_ziple->setText(ToQString(kZipCaption));
  Button_ziple->setFont(FontOf("Verdana", 15, true));
  // GraphicButton clamps the caption inside the button, whatever these offsets are.
  Button_ziple->SetTextOffset(QPoint(-39, -6));

  // The extract command, shown only in file mode.
  Panel_zipindencikar = Named(new Panel(client_, light_blue), "Panel_zipindencikar");
  Panel_zipindencikar->setGeometry(620, 295, 131, 172);
  Image2 = Named(new Picture(Panel_zipindencikar, OpenZippedFolderPicture()), "Image2");
  Image2->setGeometry(10, 20, 96, 99);
  Panel2 = Named(new Panel(Panel_zipindencikar, light_blue), "Panel2");
  Panel2->setGeometry(BottomAligned(Panel_zipindencikar, 43));
  Panel2->SetBevels(Bevel::kRaised, Bevel::kNone, 5);
  Button_unzip = Named(new GraphicButton(Panel2, light_blue), "Button_unzip");
  Button_unzip->setGeometry(3, 4, 122, 33);
  Button_unzip->setText(ToQString(kExtractCaption));
  Button_unzip->setFont(FontOf("Verdana", 15, true));
  Button_unzip->SetTextOffset(QPoint(-9, 0));
  // Starts hidden; FileListBox1Change shows it when the file list has any file.
  Panel_zipindencikar->setVisible(false);

  // The left side: drives, folders, the hint and the link.
  Panel5 = Named(new Panel(client_, dark_blue), "Panel5");
  Panel5->setGeometry(0, 0, 373, kClientHeight);
  Label_cifttiklayin_sol = MakeLabel(Panel5, "Label_cifttiklayin_sol", kDoubleClickHint,
                                     QRect(72, 394, 240, 16), Qt::AlignLeft | Qt::AlignTop);
  SetBackground(Label_cifttiklayin_sol, ToQColor(kHintGrey));
  Label_web = MakeLabel(Panel5, "Label_web", kLinkSettings.display_text, QRect(83, 462, 141, 13),
                        Qt::AlignLeft | Qt::AlignTop);
  Label_web->setFont(FontOf("Verdana", 11, true));
  SetTextColour(Label_web, ToQColor(kWhite));
  Label_web->setCursor(Qt::PointingHandCursor);
  // Label_web has no click signal of its own; eventFilter turns the mouse release into
  // Label_webClick.
  Label_web->installEventFilter(this);
  DriveComboBox_hedef = Named(new DriveComboBox(Panel5, std::move(volumes)), "DriveComboBox_hedef");
  DriveComboBox_hedef->setGeometry(72, 40, 240, 24);
  DriveComboBox_hedef->setFont(FontOf("Verdana", 15));
  DirectoryListBox_hedef =
      Named(new DirectoryListBox(Panel5, start_folder, 16), "DirectoryListBox_hedef");
  DirectoryListBox_hedef->setGeometry(72, 70, 240, 324);
  DirectoryListBox_hedef->setFont(FontOf("Verdana", 12));

  // The selection's name and kind. The panel reaches past the client area's right edge; the
  // labels centre on the whole panel all the same.
  Panel6 = Named(new Panel(client_, light_blue), "Panel6");
  Panel6->setGeometry(382, 259, 433, 35);
  label_dosyami_klasormu = MakeLabel(Panel6, "label_dosyami_klasormu", kInitialKindCaption,
                                     BottomAligned(Panel6, 16), Qt::AlignHCenter | Qt::AlignTop);
  label_dosyami_klasormu->setFont(FontOf("Verdana", 13, true));
  Label_dosyaklasor_adi = MakeLabel(Panel6, "Label_dosyaklasor_adi", kInitialNameCaption,
                                    TopAligned(Panel6, 18), Qt::AlignHCenter | Qt::AlignTop);
  Label_dosyaklasor_adi->setFont(FontOf("Verdana", 15, true));

  // The right side: the files of the folder and the filter.
  Panel7 = Named(new Panel(client_, dark_blue), "Panel7");
  Panel7->setGeometry(377, 0, 424, 249);
  Panel7->SetBevels(Bevel::kLowered, Bevel::kNone, 1);
  // The file list starts on the folder list's already normalised folder. Its mask stays "*.*"
  // until FormShow applies the filter's mask.
  FileListBox1 = Named(new FileListBox(Panel7, DirectoryListBox_hedef->Directory(), "*.*", 13),
                       "FileListBox1");
  FileListBox1->setGeometry(75, 70, 288, 115);
  FileListBox1->setFont(FontOf("Verdana", 11));
  FilterComboBox1 = Named(new FilterComboBox(Panel7, kFilterString), "FilterComboBox1");
  FilterComboBox1->setGeometry(75, 40, 288, 24);
  FilterComboBox1->setFont(FontOf("Verdana", 13));

  // SetFileList points the file list at the folder it already shows, so nothing is re-read.
  // SetDirectoryList then moves the selector to the folder's volume.
  DirectoryListBox_hedef->SetFileList(FileListBox1);
  DriveComboBox_hedef->SetDirectoryList(DirectoryListBox_hedef);

  for (QWidget* control : {static_cast<QWidget*>(Panel3), static_cast<QWidget*>(Panel1),
                           static_cast<QWidget*>(Panel_zipindencikar),
                           static_cast<QWidget*>(Panel2), static_cast<QWidget*>(Panel5),
                           static_cast<QWidget*>(Panel6), static_cast<QWidget*>(Panel7)})
    control->setFocusPolicy(Qt::NoFocus);
  setTabOrder(DriveComboBox_hedef, DirectoryListBox_hedef);
  setTabOrder(DirectoryListBox_hedef, FileListBox1);
  setTabOrder(FileListBox1, FilterComboBox1);
}

void TForm1::ConnectHandlers() {
  // Clicking a picture runs the same handler as its button.
  connect(Button_ziple, &GraphicButton::clicked, this,
          [this] { Guarded(&TForm1::Button_zipleClick); });
  connect(Image1, &Picture::clicked, this, [this] { Guarded(&TForm1::Button_zipleClick); });
  connect(Button_unzip, &GraphicButton::clicked, this,
          [this] { Guarded(&TForm1::Button_unzipClick); });
  connect(Image2, &Picture::clicked, this, [this] { Guarded(&TForm1::Button_unzipClick); });
  connect(DirectoryListBox_hedef, &DirectoryListBox::changed, this,
          [this] { Guarded(&TForm1::DirectoryListBox_hedefChange); });
  connect(FileListBox1, &FileListBox::changed, this,
          [this] { Guarded(&TForm1::FileListBox1Change); });
  // activated is emitted only for a user's choice, not when the index is set by code.
  connect(FilterComboBox1, &QComboBox::activated, this,
          [this] { Guarded(&TForm1::FilterComboBox1Click); });
}

// An empty function makes Run fall back to RunCommand.
void TForm1::SetCommandRun(std::function<void(const AcceptedCommand&)> run) {
  command_run_ = std::move(run);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown by the program, not restored from being minimised.
  if (!event->spontaneous()) Guarded(&TForm1::FormShow);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release counts, and the event is consumed so the label does nothing else
  // with it.
  if (watched == Label_web && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Guarded(&TForm1::Label_webClick);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::FormShow() {
  // The filter's mask is applied first; if it differs from "*.*", the re-read emits `changed` and
  // FileListBox1Change sets file mode. The folder handler runs last, so the window always opens in
  // folder mode.
  setWindowTitle(ToQString(kWindowCaption));
  FilterComboBox1Click();
  DirectoryListBox_hedefChange();
}

void TForm1::Label_webClick() {
  // The desktop's URL handler opens the address; nothing else is ever run for it.
  QDesktopServices::openUrl(QUrl(ToQString(kLinkSettings.address)));
}

void TForm1::DirectoryListBox_hedefChange() {
  // Folder mode: the selection becomes the current folder, and the extract command is hidden.
  selection_.SelectFolder(DirectoryListBox_hedef->Directory());
  Label_dosyaklasor_adi->setText(ToQString(selection_.Name()));
  label_dosyami_klasormu->setText(ToQString(kFolderWord));
  SetModeColour(ToQColor(kFolderModeColour));
  Panel_zipindencikar->setVisible(false);
}

void TForm1::FileListBox1Change() {
  // After a re-read the selection is empty, so FileName is empty here. The extract panel shows
  // whenever the list has files, even if none is selected.
  selection_.SelectFile(FileListBox1->FileName());
  Label_dosyaklasor_adi->setText(ToQString(selection_.Name()));
  label_dosyami_klasormu->setText(ToQString(kFileWord));
  SetModeColour(ToQColor(kFileModeColour));
  Panel_zipindencikar->setVisible(FileListBox1->Count() > 0);
}

void TForm1::Button_zipleClick() {
  // In file mode the selected file is zipped, with the shown name passed to the check; in folder
  // mode the current folder is zipped. Either command runs only when its check returns true.
  if (InFileMode()) {
    const std::string selected = FileListBox1->FileName();
    if (CheckZipFile(dialogs_, selected, ToStdString(Label_dosyaklasor_adi->text())))
      Run({AcceptedCommand::Kind::kZipFile, selected});
  } else {
    const std::string folder = DirectoryListBox_hedef->Directory();
    if (CheckZipFolder(dialogs_, folder)) Run({AcceptedCommand::Kind::kZipFolder, folder});
  }
}

void TForm1::Button_unzipClick() {
  // The check gets the selection's extension and the mode; the command gets the file list's
  // selected file.
  if (CheckExtract(dialogs_, selection_.Extension(), InFileMode()))
    Run({AcceptedCommand::Kind::kExtract, FileListBox1->FileName()});
}

void TForm1::FilterComboBox1Click() { FileListBox1->SetMask(FilterComboBox1->Mask()); }

// The alpha byte is masked off; only a black caption counts as file mode.
bool TForm1::InFileMode() const { return (Button_ziple->FontColor().rgb() & 0xFFFFFF) == 0; }

// All four controls share the colour, and InFileMode reads it back from Button_ziple.
void TForm1::SetModeColour(const QColor& colour) {
  SetTextColour(Label_dosyaklasor_adi, colour);
  SetTextColour(label_dosyami_klasormu, colour);
  Button_ziple->SetFontColor(colour);
  Button_unzip->SetFontColor(colour);
}

void TForm1::Run(const AcceptedCommand& command) {
  // A set function takes the command in place of RunCommand.
  if (command_run_) {
    command_run_(command);
  } else {
    RunCommand(command);
  }
}

void TForm1::RunCommand(const AcceptedCommand& command) {
  // Only ItemsFailedError is held back. Any other exception leaves this function at once, skipping
  // the list refresh, and Guarded shows it. The busy cursor is restored in every case when its
  // block ends.
  std::string_view result;
  // A command some of whose items failed has done its work for the others (the archive is
  // saved, the other entries extracted): the lists show what it made, and then the error box
  // tells the failure instead of the result text.
  std::exception_ptr items_failed;
  {
    // The cursor's scope ends before the lists refresh and before any error box.
    BusyCursor busy;
    try {
      switch (command.kind) {
        case AcceptedCommand::Kind::kZipFolder:
          result = commands_.ZipFolder(command.path);
          break;
        case AcceptedCommand::Kind::kZipFile:
          result = commands_.ZipFile(command.path);
          break;
        case AcceptedCommand::Kind::kExtract:
          result = commands_.Extract(command.path);
          break;
      }
    } catch (const ItemsFailedError&) {
      // Kept to be rethrown once the lists show what the command made.
      items_failed = std::current_exception();
    }
  }
  // A zipped folder leaves the folder list on its parent, where the new archive is listed.
  if (command.kind == AcceptedCommand::Kind::kZipFolder)
    DirectoryListBox_hedef->SetDirectory(ParentFolderOf(selection_.Parent()));
  // Refreshed before the rethrow, so the lists show the partial result behind the error box.
  RefreshLists();
  if (items_failed) std::rethrow_exception(items_failed);
  // The command's result text replaces the kind caption.
  label_dosyami_klasormu->setText(ToQString(result));
}

// The update calls only schedule repaints. Rebuild then emits `changed`, which sets folder mode,
// and Reread emits `changed` too, which sets file mode. So after a command the window ends in file
// mode, with the extract panel shown if the folder has files.
void TForm1::RefreshLists() {
  DirectoryListBox_hedef->update();
  FileListBox1->update();
  DirectoryListBox_hedef->Rebuild();
  FileListBox1->Reread();
}

// FormShow calls FilterComboBox1Click directly, so both share this guard. Signals emitted inside a
// handler reach their own Guarded call through the connected lambdas, so an error there shows its
// own box without ending the outer handler.
void TForm1::Guarded(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    // A message may name a file or an entry (an item that failed): its control characters are
    // shown escaped, so that a name cannot break the box's text into fake lines.
    dialogs_.ShowError(PrintableText(error.what()));
  }
}

}  // namespace kovlin
