// Extracting and testing AES-256 archives as whole programs:
//   - the corpus folder encrypted by `7zz a -tzip -mem=AES256` (deflated): `kovlin-cli extract`
//     and `kovlin-cli test` against `7zz x` and `7zz t`, on the same archive;
//   - the corpus folder as `kovlin-cli zip` writes it with a password (AES-256) against the same
//     folder written by it without one: what decrypting and authenticating cost us.
//
// Each archive is made once. As in extract_bench, each program works in a folder of its own
// holding a hard link to its archive, every extraction starts in an emptied folder after a
// sync, each program's tree is compared with the corpus before any timing, and each round runs
// every pair, alternating which goes first. The figures are medians.
//
//   aes_bench [ROUNDS] [CORPUS_PARENT]     (default 5 rounds, a new folder under $TMPDIR)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/archive_folder.h"
#include "bench/child_process.h"
#include "bench/corpus_folder.h"
#include "bench/tree_compare.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "Gizli-AES-256";
constexpr char kArchiveName[] = "archive.zip";

struct Program {
  const char* name;
  fs::path archive;
  fs::path folder;
  std::vector<std::string> extract;
  std::vector<std::string> test;
  bench::ChildSamples extract_samples;
  bench::ChildSamples test_samples;
};

struct Pair {
  const char* title;
  Program ours;
  Program peer;
};

bench::ChildSample Extract(const Program& program) {
  return bench::ExtractInArchiveFolder(program.extract, program.folder, program.archive,
                                       kArchiveName);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const bench::WorkFolder work(argc > 2 ? argv[2] : nullptr, "kovlin-aes-bench");
  const fs::path corpus = bench::MakeCorpusFolder(work.path());

  const fs::path by_7zz = work.path() / "aes-7zz.zip";
  const fs::path ours_aes = work.path() / "aes-ours.zip";
  const fs::path ours_plain = work.path() / "plain-ours.zip";
  for (const fs::path& archive : {by_7zz, ours_aes, ours_plain}) fs::remove(archive);
  bench::RunChild({"7zz", "a", "-tzip", "-bd", "-bso0", "-mem=AES256",
                   std::string("-p") + kPassword, by_7zz.string(), "."},
                  corpus);
  bench::RunChild({KOVLIN_CLI, "add", ours_aes.string(), "-r", "--password", kPassword, "*"},
                  corpus);
  bench::RunChild({KOVLIN_CLI, "add", ours_plain.string(), "-r", "*"}, corpus);

  const auto ours_on = [&](const char* name, const fs::path& archive, bool password) {
    Program program{name,
                    archive,
                    work.path() / name,
                    {KOVLIN_CLI, "extract", kArchiveName},
                    {KOVLIN_CLI, "test", kArchiveName},
                    {},
                    {}};
    if (password) {
      for (auto* command : {&program.extract, &program.test}) {
        command->insert(command->end(), {"--password", kPassword});
      }
    }
    return program;
  };
  std::vector<Pair> pairs = {
      {"the 7zz archive: kovlin-cli against 7zz",
       ours_on("ours-on-7zz", by_7zz, true),
       {"7zz",
        by_7zz,
        work.path() / "7zz",
        {"7zz", "x", "-y", "-bd", "-bso0", std::string("-p") + kPassword, kArchiveName},
        {"7zz", "t", "-bd", "-bso0", std::string("-p") + kPassword, kArchiveName},
        {},
        {}}},
      {"our archives: kovlin-cli on AES-256 against kovlin-cli on the plain one",
       ours_on("ours-aes", ours_aes, true), ours_on("ours-plain", ours_plain, false)},
  };
  for (Pair& pair : pairs) {
    for (const Program* program : {&pair.ours, &pair.peer}) {
      Extract(*program);
      const std::string difference = bench::FirstDifference(corpus, program->folder, kArchiveName);
      if (!difference.empty()) {
        std::fprintf(stderr, "%s extracted a tree unlike the corpus: %s\n", program->name,
                     difference.c_str());
        return 1;
      }
    }
  }

  for (int round = 0; round < rounds; ++round) {
    for (Pair& pair : pairs) {
      Program* order[2] = {&pair.ours, &pair.peer};
      if (round % 2) std::swap(order[0], order[1]);
      for (Program* program : order) program->extract_samples.Add(Extract(*program));
      for (Program* program : order) {
        program->test_samples.Add(bench::RunChild(program->test, program->folder));
      }
      std::fprintf(stderr, "round %d, %s: extract %.3f / %.3f s, test %.3f / %.3f s\n", round + 1,
                   pair.ours.name, pair.ours.extract_samples.wall_seconds.back(),
                   pair.peer.extract_samples.wall_seconds.back(),
                   pair.ours.test_samples.wall_seconds.back(),
                   pair.peer.test_samples.wall_seconds.back());
    }
  }

  std::printf("%d rounds (medians)\n", rounds);
  for (const Pair& pair : pairs) {
    std::printf("%s (%.3f / %.3f MB)\n", pair.title,
                static_cast<double>(fs::file_size(pair.ours.archive)) / 1e6,
                static_cast<double>(fs::file_size(pair.peer.archive)) / 1e6);
    std::printf(" extract\n");
    bench::PrintMedians(pair.ours.extract_samples, pair.peer.name, pair.peer.extract_samples);
    std::printf(" test\n");
    bench::PrintMedians(pair.ours.test_samples, pair.peer.name, pair.peer.test_samples);
  }
  return 0;
}
