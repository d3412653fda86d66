// kovlin-cli: the archive engine on the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/terminal_prompter.h"
#include "platform/code_pages.h"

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
  // The engine's own questions (the disks of a spanned set) go to the terminal.
  TerminalPrompter prompter;
  const kovlin::ScopedPrompter installed(prompter);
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
      break;  // answered above
  }
  return 2;
}
