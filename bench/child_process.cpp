/*
 * Runs each measured command through child_meter and turns its one-line report into a ChildSample;
 * ChildSamples collects runs and PrintMedians compares the medians of two. RunChild spawns the
 * meter in the given folder with standard output discarded, standard error in a temporary file and
 * the write end of a pipe on descriptor 3. It reads that pipe to its end, reaps the meter and
 * parses the report. Any failure ends the whole benchmark through Fail.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/median.h"

extern char** environ;

namespace bench {

namespace {

// The descriptor the meter writes its report to.
constexpr int kReportDescriptor = 3;

// Replays the captured messages from their start, then exits with status 1, so callers need no
// error path.
[[noreturn]] void Fail(const std::string& program, std::FILE* messages, const char* why) {
  if (messages) {
    std::rewind(messages);
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, messages))
      std::fwrite(buffer, 1, n, stderr);
  }
  std::fprintf(stderr, "%s %s\n", program.c_str(), why);
  std::exit(1);
}

}  // namespace

ChildSample RunChild(const std::vector<std::string>& command, const std::filesystem::path& folder) {
  // The meter forks the program and reports its figures (see child_meter.c for why).
  std::vector<std::string> meter_command = {KOVLIN_CHILD_METER, std::to_string(kReportDescriptor)};
  meter_command.insert(meter_command.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (const std::string& part : meter_command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) Fail(command[0], nullptr, "cannot be measured (no pipe)");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The child's messages go to a file, shown only when it fails: a child never sees a terminal,
  // so none of them spends time drawing a progress bar.
  std::FILE* messages = std::tmpfile();
  if (messages) posix_spawn_file_actions_adddup2(&actions, fileno(messages), STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, report[1], kReportDescriptor);
  pid_t meter = 0;
  const int spawned = posix_spawn(&meter, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must close here, or the read below never sees end of file once the
  // meter is gone and blocks for ever.
  close(report[1]);
  if (spawned != 0) Fail(command[0], messages, "cannot be measured (no meter)");

  std::string line;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(report[0], buffer, sizeof buffer)) > 0) line.append(buffer, buffer + n);
  close(report[0]);
  int meter_status = 0;
  // The meter's own exit status goes unchecked; the report alone decides.
  waitpid(meter, &meter_status, 0);
  int status = 0;
  ChildSample sample;
  long peak_kib = 0;
  if (std::sscanf(line.c_str(), "%d %lf %lf %ld", &status, &sample.wall_seconds,
                  &sample.cpu_seconds, &peak_kib) != 4)
    Fail(command[0], messages, "cannot be measured (no report)");
  // status is the measured program's wait status as the meter saw it; a program that could not be
  // run shows exit status 127 and fails here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(command[0], messages, ("failed (status " + std::to_string(status) + ")").c_str());
  if (messages) std::fclose(messages);
  // The report gives KiB: 2048 becomes 2.0 MiB.
  sample.peak_mib = peak_kib / 1024.0;
  return sample;
}

void ChildSamples::Add(const ChildSample& sample) {
  wall_seconds.push_back(sample.wall_seconds);
  cpu_seconds.push_back(sample.cpu_seconds);
  peak_mib.push_back(sample.peak_mib);
}

void PrintComparison(const char* what, const char* unit, double ours, const char* peer_name,
                     double peer) {
  // The ratio is ours over the peer's, so below 1 means ours took less.
  std::printf("%-12s ours %9.3f %-4s  %s %9.3f %-4s  ratio %.3f\n", what, ours, unit, peer_name,
              peer, unit, ours / peer);
}

void PrintMedians(const ChildSamples& ours, const char* peer_name, const ChildSamples& peer) {
  PrintComparison("wall time", "s", Median(ours.wall_seconds), peer_name,
                  Median(peer.wall_seconds));
  PrintComparison("cpu time", "s", Median(ours.cpu_seconds), peer_name, Median(peer.cpu_seconds));
  PrintComparison("peak memory", "MiB", Median(ours.peak_mib), peer_name, Median(peer.peak_mib));
}

}  // namespace bench
