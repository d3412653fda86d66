// Questions put to the person at the terminal. A question is asked only when standard input is
// a terminal: a script that runs kovlin-cli with its input redirected never blocks on one.
#pragma once

#include <optional>
#include <string>

namespace kovlin::cli {

// Whether standard input is a terminal, so that someone can answer.
bool TerminalAvailable();

// Shows the question on the terminal and reads one line, returned without its line end. With
// echo off the typed characters are not shown; the echo is back on when this returns or throws,
// and before the process ends on an interrupt, quit, hang-up or termination signal that arrives
// while it waits. nullopt when no terminal is there or the input ended before a line.
std::optional<std::string> AskOnTerminal(const std::string& question, bool echo);

}  // namespace kovlin::cli
