/*
 * Puts the engine's Prompter questions to the terminal. Ask builds one question from the escaped
 * caption and text plus the offered choices, then calls AskOnTerminal with echo on, in a loop,
 * until AnswerOf maps a line to an offered button. No line at all, when no terminal is there or
 * input ended, answers Cancel.
 */
#include "cli/terminal_prompter.h"

#include <cctype>
#include <optional>

#include "cli/terminal_input.h"
#include "commands/printable_text.h"

namespace kovlin::cli {
namespace {

const char* ChoicesOf(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::kOk:
      return "[OK] ";
    case PromptButtons::kOkCancel:
      return "[o=OK, c=Cancel] ";
    case PromptButtons::kYesNoCancel:
      return "[y=Yes, n=No, c=Cancel] ";
  }
  // Reached only for a value outside the three enumerators; the question then ends without a list
  // of choices.
  return "";
}

// The answer a line gives, when it names an offered button.
std::optional<PromptAnswer> AnswerOf(const std::string& line, PromptButtons buttons) {
  // With only OK offered, any line counts, even an empty one.
  if (buttons == PromptButtons::kOk) return PromptAnswer::kOk;
  std::size_t first = 0;
  while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
  if (first == line.size()) return std::nullopt;
  const int letter = std::tolower(static_cast<unsigned char>(line[first]));
  switch (buttons) {
    case PromptButtons::kOk:
      break;
    case PromptButtons::kOkCancel:
      if (letter == 'o') return PromptAnswer::kOk;
      if (letter == 'c') return PromptAnswer::kCancel;
      break;
    case PromptButtons::kYesNoCancel:
      if (letter == 'y') return PromptAnswer::kYes;
      if (letter == 'n') return PromptAnswer::kNo;
      if (letter == 'c') return PromptAnswer::kCancel;
      break;
  }
  return std::nullopt;
}

}  // namespace

PromptAnswer TerminalPrompter::Ask(const std::string& caption, const std::string& text,
                                   PromptButtons buttons) {
  // The text may name a file: its control characters are escaped, as in every printed line.
  const std::string question =
      PrintableText(caption) + "\n" + PrintableText(text) + " " + ChoicesOf(buttons);
  // After each unrecognised line, the whole question, caption included, is shown again.
  for (;;) {
    const std::optional<std::string> line = AskOnTerminal(question, /*echo=*/true);
    if (!line) return PromptAnswer::kCancel;
    if (const std::optional<PromptAnswer> answer = AnswerOf(*line, buttons)) return *answer;
  }
}

}  // namespace kovlin::cli
