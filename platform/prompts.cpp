/*
 * Holds the installed prompter pointer; with none installed, the base Prompter answers every
 * question with Cancel.
 */
#include "platform/prompts.h"

namespace kovlin {
namespace {

Prompter default_prompter;
Prompter* installed = nullptr;

}  // namespace

PromptAnswer Prompter::Ask(const std::string&, const std::string&, PromptButtons) {
  return PromptAnswer::kCancel;
}

Prompter& CurrentPrompter() { return installed ? *installed : default_prompter; }

void SetPrompter(Prompter* prompter) { installed = prompter; }

}  // namespace kovlin
