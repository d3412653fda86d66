/*
 * Runs the built program for tests. Cli goes through a shell and reads standard error back from a
 * file in the test folder, while StartCli forks and execs it directly. WaitCli then collects that
 * child's status.
 */
#include "tests/cli/cli_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/interop/peers.h"

namespace kovlin::test {

CliRun Cli(const std::string& arguments, const TempDir& dir, const std::string& folder) {
  // Every call writes to this same file, so each run's capture replaces the one before.
  const std::string err = dir / ".stderr";
  const std::string enter = folder.empty() ? "" : "cd " + Quoted(folder) + " && ";
  const auto result = RunCommand("(" + enter + std::string(KOVLIN_CLI) + " " + arguments +
                                 " </dev/null 2>" + Quoted(err) + ")");
  return {result.status, result.output, ReadFile(err)};
}

pid_t StartCli(const std::vector<std::string>& arguments, const std::string& folder,
               const std::function<void()>& in_child) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // On failure the child leaves with _exit, skipping the test process's exit handlers and stdio
  // flushes.
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  // The hook runs after the streams point to /dev/null and before execv.
  if (in_child) in_child();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(KOVLIN_CLI));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(KOVLIN_CLI, argv.data());
  ::_exit(127);
}

int WaitCli(pid_t pid) {
  int status = 0;
  // Retries while waitpid fails, as when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kovlin::test
