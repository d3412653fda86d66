// The dialogs the program shows: Qt message boxes, modal to the window. QtDialogs serves the
// window's own messages, QtPrompter the questions the engine asks (a disk prompt, say).
#pragma once

#include <QPointer>
#include <QWidget>

#include "commands/dialogs.h"
#include "platform/prompts.h"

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

class QtPrompter : public Prompter {
 public:
  void SetParent(QWidget* parent) { parent_ = parent; }

  // Asked while a command runs under the busy cursor: the box shows the normal one.
  PromptAnswer Ask(const std::string& caption, const std::string& text,
                   PromptButtons buttons) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace kovlin
