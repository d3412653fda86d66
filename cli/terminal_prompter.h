// The engine's questions (insert the next disk, say) asked on the terminal for the run of a
// command.
#pragma once

#include <string>

#include "platform/prompts.h"

namespace kovlin::cli {

// Shows the caption and the text with the buttons to choose from, and takes the first letter
// of the answer: o(k), c(ancel), y(es), n(o); any line when OK is the only button. Asks again
// when the letter names no offered button. Without a terminal, or when the input
// ends, the answer is Cancel, as no one can answer.
class TerminalPrompter : public Prompter {
 public:
  PromptAnswer Ask(const std::string& caption, const std::string& text,
                   PromptButtons buttons) override;
};

}  // namespace kovlin::cli
