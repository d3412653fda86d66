/*
 * Connects the unzipper's password request to a terminal question. TerminalPasswordPrompt returns
 * a callback that finds the item currently being worked on, runs before_asking, and then fills
 * new_password from AskPassword.
 */
#include "cli/password_prompt.h"

#include <optional>
#include <utility>

#include "cli/terminal_input.h"
#include "commands/printable_text.h"

namespace kovlin::cli {

std::string AskPassword(const std::string& item_name) {
  std::optional<std::string> answer =
      AskOnTerminal("Password for " + PrintableText(item_name) + ": ", /*echo=*/false);
  return answer ? std::move(*answer) : std::string();
}

TAbComponentNeedPasswordEvent TerminalPasswordPrompt(const TAbUnZipper& unzipper,
                                                     std::function<void()> before_asking) {
  if (!TerminalAvailable()) return {};
  // Captures the unzipper by reference, so the returned event must not be called after the
  // unzipper is gone; before_asking is moved into the callback.
  return [&unzipper, before_asking = std::move(before_asking)](TAbBaseComponent*,
                                                               std::string& new_password) {
    // The archive names the item it is working on just before extracting or testing it.
    const TAbArchive* archive = unzipper.Archive();
    const TAbArchiveItem* item = archive != nullptr ? archive->CurrentItem() : nullptr;
    if (before_asking) before_asking();
    // Uses the archive file's name when no current item is known.
    new_password = AskPassword(item != nullptr ? item->StoredName() : unzipper.FileName());
  };
}

}  // namespace kovlin::cli
