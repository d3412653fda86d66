// The dialogs the program shows: Qt message boxes, modal to the window.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/dialogs.h"

namespace kovlin {

class QtDialogs : public Dialogs {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ShowMessage(const std::string& text) override;
  DialogAnswer AskYesNoCancel(const std::string& title, const std::string& text) override;
  void ShowWarning(const std::string& title, const std::string& text) override;
  void ShowError(const std::string& text) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace kovlin
