// Running the built kovlin-cli from tests, as a user at a shell would.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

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

// Starts the program with the arguments (as they are, no shell) in the folder and returns its
// process id, without waiting; its standard streams are /dev/null. The hook, when given, runs in
// the new process just before the program replaces it (to set a resource limit, say).
pid_t StartCli(const std::vector<std::string>& arguments, const std::string& folder,
               const std::function<void()>& in_child = {});
// Waits for the process and returns its exit status; -1 when a signal ended it.
int WaitCli(pid_t pid);

}  // namespace kovlin::test
