// kovlin-cli: the archive engine on the command line.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminal_prompter.h"
#include "platform/code_pages.h"
#include "platform/interruption.h"

namespace {

constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RecordStoppingSignal(int signal_number) {
  kovlin::RequestInterruption(signal_number);
}

// A signal that asks the program to stop is recorded, and the engine ends its work at its next
// poll as an abort ends it: the save's new file goes, a file being extracted is discarded. A
// signal ignored when the program started (nohup) stays ignored.
void CatchStoppingSignals() {
  for (const int signal_number : kStoppingSignals) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RecordStoppingSignal;
    sigemptyset(&action.sa_mask);
    // System calls go on after the handler; the engine polls the request itself.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
  }
}

// The command was stopped by a signal: the process ends as the signal would have ended it, so
// that whoever waits for it (a shell, a script) sees why; 128 + the signal where it does not.
int EndAsSignalled(int status) {
  const int signal_number = kovlin::InterruptionSignal();
  if (signal_number == 0) return status;
  std::fflush(nullptr);
  std::signal(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  std::raise(signal_number);
  return 128 + signal_number;
}

int RunCommand(const kovlin::cli::Options& options) {
  using namespace kovlin::cli;
  switch (options.command) {
    case Command::kZip:
      return RunZip(options);
    case Command::kExtract:
      return RunExtract(options);
    case Command::kAdd:
      return RunAdd(options);
    case Command::kExtractMatching:
      return RunExtractMatching(options);
    case Command::kList:
      return RunList(options);
    case Command::kTest:
      return RunTest(options);
    case Command::kHelp:
    case Command::kVersion:
      break;  // answered before
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kovlin::cli;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParseResult parsed = ParseArguments(arguments);
  if (!parsed.options) {
    std::fprintf(stderr, "kovlin-cli: %s\n%s", parsed.error.c_str(), kUsage);
    return 2;
  }
  const Options& options = *parsed.options;
  if (options.command == Command::kHelp) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.command == Command::kVersion) {
    std::printf("kovlin-cli %s\n", KOVLIN_VERSION);
    return 0;
  }
  if (options.code_pages && !kovlin::SetCodePages(*options.code_pages)) {
    std::fprintf(stderr, "kovlin-cli: code pages %d and %d are not both supported\n",
                 options.code_pages->ansi, options.code_pages->oem);
    return 2;
  }
  CatchStoppingSignals();
  // The engine's own questions (the disks of a spanned set) go to the terminal.
  TerminalPrompter prompter;
  const kovlin::ScopedPrompter installed(prompter);
  return EndAsSignalled(RunCommand(options));
}
