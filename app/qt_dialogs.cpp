/*
 * Shows the program's message boxes. Every public method goes through Show, which converts line
 * breaks, shows the text as plain text, sets Turkish button texts and runs the box modally over
 * the parent. The standard button that was pressed is then mapped to the program's answer types,
 * with any unlisted result counted as cancel. QtPrompter also shows the arrow cursor while it
 * asks.
 */
#include "app/qt_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "app/qt_conversions.h"

namespace kovlin {
namespace {

// The messages break lines with bare carriage returns, which a Windows message box shows as
// line breaks; Qt needs line feeds for the same look.
QString Shown(const std::string& text) {
  QString shown = ToQString(text);
  // "\r\n" is replaced first so that the pair becomes one line feed: "a\r\nb" gives "a\nb", where
  // replacing lone "\r" first would give "a\n\nb".
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

// The window speaks Turkish whatever the locale, as the Turkish system boxes it was made for
// do: the buttons carry their texts here, not through Qt's translations.
void SetButtonTexts(QMessageBox& box) {
  static const struct {
    QMessageBox::StandardButton button;
    const char* text;
  } kTexts[] = {{QMessageBox::Yes, "Evet"},
                {QMessageBox::No, "Hayır"},
                {QMessageBox::Cancel, "İptal"},
                {QMessageBox::Ok, "Tamam"}};
  for (const auto& entry : kTexts) {
    // button() gives null for a button the box does not show, so only the buttons that are present
    // get a new text.
    if (QAbstractButton* button = box.button(entry.button)) {
      button->setText(QString::fromUtf8(entry.text));
    }
  }
}

QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const std::string& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, title, Shown(text), buttons, parent);
  // Plain text makes characters such as "<" in a file name show as written.
  box.setTextFormat(Qt::PlainText);
  SetButtonTexts(box);
  box.setDefaultButton(default_button);
  // exec returns the value of the standard button that was pressed.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

// The message box and the error box take the application's display name as their title.
void QtDialogs::ShowMessage(const std::string& text) {
  Show(parent_, QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
       QMessageBox::Ok, QMessageBox::Ok);
}

DialogAnswer QtDialogs::AskYesNoCancel(const std::string& title, const std::string& text) {
  switch (Show(parent_, QMessageBox::NoIcon, ToQString(title), text,
               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
      return DialogAnswer::kYes;
    case QMessageBox::No:
      return DialogAnswer::kNo;
    // Cancel, Escape and any other result become kCancel.
    default:
      return DialogAnswer::kCancel;
  }
}

void QtDialogs::ShowWarning(const std::string& title, const std::string& text) {
  Show(parent_, QMessageBox::Warning, ToQString(title), text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::ShowError(const std::string& text) {
  Show(parent_, QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
       QMessageBox::Ok, QMessageBox::Ok);
}

PromptAnswer QtPrompter::Ask(const std::string& caption, const std::string& text,
                             PromptButtons buttons) {
  // kOk keeps these values: a single Ok button, which is also the default.
  QMessageBox::StandardButtons shown = QMessageBox::Ok;
  QMessageBox::StandardButton default_button = QMessageBox::Ok;
  switch (buttons) {
    case PromptButtons::kOk:
      break;
    case PromptButtons::kOkCancel:
      shown = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case PromptButtons::kYesNoCancel:
      shown = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      default_button = QMessageBox::Yes;
      break;
  }
  // The override cursor is pushed on a stack; restoring it after the box brings back the busy
  // cursor of the running command.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  const QMessageBox::StandardButton answer =
      Show(parent_, QMessageBox::Question, ToQString(caption), text, shown, default_button);
  QApplication::restoreOverrideCursor();
  switch (answer) {
    case QMessageBox::Ok:
      return PromptAnswer::kOk;
    case QMessageBox::Yes:
      return PromptAnswer::kYes;
    case QMessageBox::No:
      return PromptAnswer::kNo;
    default:
      return PromptAnswer::kCancel;
  }
}

}  // namespace kovlin
