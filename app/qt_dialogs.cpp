#include "app/qt_dialogs.h"

#include <QGuiApplication>
#include <QMessageBox>

#include "app/qt_conversions.h"

namespace kovlin {
namespace {

// The messages break lines with bare carriage returns, which a Windows message box shows as
// line breaks; Qt needs line feeds for the same look.
QString Shown(const std::string& text) {
  QString shown = ToQString(text);
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const std::string& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, title, Shown(text), buttons, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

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

}  // namespace kovlin
