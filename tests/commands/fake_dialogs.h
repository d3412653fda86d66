// Dialogs that record what the window asked and answer as the test says.
#pragma once

#include <string>
#include <vector>

#include "commands/dialogs.h"

namespace kovlin::test {

// One recorded dialog. The defaulted == lets tests compare whole vectors of calls, kind, title and
// text alike.
struct DialogCall {
  enum class Kind { kMessage, kQuestion, kWarning, kError };
  Kind kind;
  std::string title;  // empty for plain messages and errors
  std::string text;

  bool operator==(const DialogCall&) const = default;
};

// Each override appends a DialogCall in the order the code under test calls it. Only
// AskYesNoCancel returns anything, the preset answer.
class FakeDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text) override {
    calls.push_back({DialogCall::Kind::kMessage, "", text});
  }
  DialogAnswer AskYesNoCancel(const std::string& title, const std::string& text) override {
    calls.push_back({DialogCall::Kind::kQuestion, title, text});
    return answer;
  }
  void ShowWarning(const std::string& title, const std::string& text) override {
    calls.push_back({DialogCall::Kind::kWarning, title, text});
  }
  void ShowError(const std::string& text) override {
    calls.push_back({DialogCall::Kind::kError, "", text});
  }

  // Tests compare this to vectors built with Message, Question, Warning and Error, so order and
  // count both matter.
  std::vector<DialogCall> calls;
  // Defaults to kYes, so a question lets the check go on unless the test sets another answer.
  DialogAnswer answer = DialogAnswer::kYes;
};

// These build expected calls with the same empty title that ShowMessage and ShowError record.
inline DialogCall Message(const std::string& text) {
  return {DialogCall::Kind::kMessage, "", text};
}
inline DialogCall Question(const std::string& title, const std::string& text) {
  return {DialogCall::Kind::kQuestion, title, text};
}
inline DialogCall Warning(const std::string& title, const std::string& text) {
  return {DialogCall::Kind::kWarning, title, text};
}

inline DialogCall Error(const std::string& text) { return {DialogCall::Kind::kError, "", text}; }

}  // namespace kovlin::test
