// Runs a program as a child process and measures it, for the benchmarks that time whole
// programs against their peers.
//
// Wall time is the clock around the child; CPU time (user and system) and peak memory come from
// the kernel's accounting of the child (wait4), so the benchmark's own work is not counted. The
// child is started through a small meter program (child_meter.c), so that the benchmark's own
// memory does not show up as the child's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ChildSample {
  double wall_seconds = 0;
  double cpu_seconds = 0;
  double peak_mib = 0;
};

// Runs the command (looked up in PATH unless it holds a slash) in the folder, with its standard
// output going to /dev/null and its standard error to a file; exits the benchmark when the child
// cannot start or fails, after showing the child's messages, so that no figure ever comes from a
// broken run.
ChildSample RunChild(const std::vector<std::string>& command, const std::filesystem::path& folder);

// The samples of one program over the rounds.
struct ChildSamples {
  std::vector<double> wall_seconds;
  std::vector<double> cpu_seconds;
  std::vector<double> peak_mib;

  void Add(const ChildSample& sample);
};

// One line of figures: the medians of ours and the peer's, and the ratio ours / peer.
void PrintComparison(const char* what, const char* unit, double ours, const char* peer_name,
                     double peer);
// The wall time, CPU time and peak memory lines of ours against the peer.
void PrintMedians(const ChildSamples& ours, const char* peer_name, const ChildSamples& peer);

}  // namespace bench
