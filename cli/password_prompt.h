// The password of an encrypted item, asked of the person at the terminal.
#pragma once

#include <functional>
#include <string>

#include "components/unzipper.h"

namespace kovlin::cli {

// Asks "Password for NAME: " on the terminal with the echo off. Empty when no terminal is
// there, nothing was typed or the input ended: the engine then gives up on the item.
std::string AskPassword(const std::string& item_name);

// The unzipper's OnNeedPassword: asks for the item being extracted or tested, after
// before_asking (which makes room on the terminal). An unset event when no terminal is there:
// the engine then tries only the password it was given, and an item that does not open with
// it fails with the engine's invalid-password error instead of waiting for an answer.
TAbComponentNeedPasswordEvent TerminalPasswordPrompt(const TAbUnZipper& unzipper,
                                                     std::function<void()> before_asking);

}  // namespace kovlin::cli
