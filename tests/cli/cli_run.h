// Running the built kovlin-cli from tests, as a user at a shell would.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace kovlin::test {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the program with the arguments (shell words, quoted by the caller) in the folder, or in
// the test's current folder when it is empty, keeping standard output and standard error apart.
// Standard input is /dev/null, so the program never finds a terminal to ask, however the tests
// are started.
CliRun Cli(const std::string& arguments, const TempDir& dir, const std::string& folder = "");

}  // namespace kovlin::test
