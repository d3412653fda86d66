#include "tests/cli/cli_run.h"

#include "tests/interop/peers.h"

namespace kovlin::test {

CliRun Cli(const std::string& arguments, const TempDir& dir, const std::string& folder) {
  const std::string err = dir / ".stderr";
  const std::string enter = folder.empty() ? "" : "cd " + Quoted(folder) + " && ";
  const auto result = RunCommand("(" + enter + std::string(KOVLIN_CLI) + " " + arguments +
                                 " </dev/null 2>" + Quoted(err) + ")");
  return {result.status, result.output, ReadFile(err)};
}

}  // namespace kovlin::test
