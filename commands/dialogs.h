// The message boxes the window shows. The window asks through this interface only, so that a
// test can read what was asked and give the answer; the program installs QtDialogs.
#pragma once

#include <string>

namespace kovlin {

enum class DialogAnswer { kYes, kNo, kCancel };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A plain box with an OK button, titled with the application's title.
  virtual void ShowMessage(const std::string& text) = 0;
  // A box with Yes, No and Cancel; closing it otherwise answers Cancel.
  virtual DialogAnswer AskYesNoCancel(const std::string& title, const std::string& text) = 0;
  // A box with the warning icon and an OK button.
  virtual void ShowWarning(const std::string& title, const std::string& text) = 0;
  // The display of an error that ended a command.
  virtual void ShowError(const std::string& text) = 0;
};

}  // namespace kovlin
