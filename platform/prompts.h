// The questions the engine may put to a person (a disk prompt, say). The engine never shows a
// window itself: it asks the installed prompter. The default answers Cancel, so an engine run
// without a front end never blocks; the window installs dialogs and kovlin-cli a terminal prompt.
#pragma once

#include <string>

namespace kovlin {

enum class PromptButtons { kOk, kOkCancel, kYesNoCancel };
enum class PromptAnswer { kOk, kCancel, kYes, kNo };

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual PromptAnswer Ask(const std::string& caption, const std::string& text,
                           PromptButtons buttons);
};

// The prompter in use. SetPrompter(nullptr) restores the default; the caller keeps ownership
// and keeps the object alive while it is installed.
Prompter& CurrentPrompter();
void SetPrompter(Prompter* prompter);

// Installs a prompter for its lifetime; the default answers again after it.
class ScopedPrompter {
 public:
  explicit ScopedPrompter(Prompter& prompter) { SetPrompter(&prompter); }
  ~ScopedPrompter() { SetPrompter(nullptr); }
  ScopedPrompter(const ScopedPrompter&) = delete;
  ScopedPrompter& operator=(const ScopedPrompter&) = delete;
};

}  // namespace kovlin
