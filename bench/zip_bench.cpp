// The zip command: `kovlin-cli zip` of the corpus folder against Info-ZIP's `zip -r -6` of the
// same folder, as whole programs.
//
// The corpus folder is a copy of /usr/include/c++/12 as cxx/ and of cc1plus beside it, made in
// a temporary folder. Each round runs both programs once, in turn, each from scratch (its old
// archive removed first); the figures are medians over the rounds. Wall time is the clock around
// the child; CPU time and peak memory come from the kernel's accounting of the child (wait4).
// Both programs write their archive beside the folder, so both pay the same file system.
//
//   zip_bench [ROUNDS] [CORPUS_PARENT]     (default 5 rounds, a new folder under $TMPDIR)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Sample {
  double wall_seconds = 0;
  double cpu_seconds = 0;
  double peak_mib = 0;
};

// Runs the program in the folder and measures it; exits on a failure of the child.
Sample Measure(const std::vector<std::string>& command, const fs::path& folder) {
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    std::exit(1);
  }
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {std::chrono::duration<double>(end - start).count(),
          seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

fs::path MakeCorpus(const fs::path& parent) {
  const fs::path corpus = parent / "corpus";
  fs::create_directories(corpus);
  fs::copy("/usr/include/c++/12", corpus / "cxx", fs::copy_options::recursive);
  fs::copy_file("/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus", corpus / "cc1plus");
  return corpus;
}

void Report(const char* what, const char* unit, double ours, double peer) {
  std::printf("%-12s ours %9.3f %-4s  zip -6 %9.3f %-4s  ratio %.3f\n", what, ours, unit, peer,
              unit, ours / peer);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  fs::path parent;
  bool remove_parent = false;
  if (argc > 2) {
    parent = argv[2];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kovlin-zip-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    parent = pattern;
    remove_parent = true;
  }
  const fs::path corpus = MakeCorpus(parent);
  const fs::path ours_archive = parent / "corpus.zip";
  const fs::path peer_archive = parent / "peer.zip";

  std::vector<double> wall[2], cpu[2], peak[2];
  for (int round = 0; round < rounds; ++round) {
    fs::remove(ours_archive);
    const Sample ours = Measure({KOVLIN_CLI, "zip", corpus.string()}, parent);
    fs::remove(peer_archive);
    const Sample peer = Measure({"zip", "-q", "-r", "-6", peer_archive.string(), "."}, corpus);
    for (int i = 0; i < 2; ++i) {
      const Sample& s = i == 0 ? ours : peer;
      wall[i].push_back(s.wall_seconds);
      cpu[i].push_back(s.cpu_seconds);
      peak[i].push_back(s.peak_mib);
    }
    std::fprintf(stderr, "round %d: ours %.3f s, zip %.3f s\n", round + 1, ours.wall_seconds,
                 peer.wall_seconds);
  }

  std::printf("kovlin-cli zip against zip -r -6, corpus of %zu rounds (medians)\n",
              static_cast<std::size_t>(rounds));
  Report("wall time", "s", Median(wall[0]), Median(wall[1]));
  Report("cpu time", "s", Median(cpu[0]), Median(cpu[1]));
  Report("peak memory", "MiB", Median(peak[0]), Median(peak[1]));
  const double ours_size = static_cast<double>(fs::file_size(ours_archive));
  const double peer_size = static_cast<double>(fs::file_size(peer_archive));
  Report("archive size", "MB", ours_size / 1e6, peer_size / 1e6);
  if (remove_parent) fs::remove_all(parent);
  return 0;
}
