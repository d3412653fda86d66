// The zip command: `kovlin-cli zip` of the corpus folder against Info-ZIP's `zip -r -6` of the
// same folder, as whole programs.
//
// Each round runs both programs once, in turn, each from scratch (its old archive removed
// first); the figures are medians over the rounds. Both programs write their archive beside the
// folder, so both pay the same file system.
//
//   zip_bench [ROUNDS] [CORPUS_PARENT]     (default 5 rounds, a new folder under $TMPDIR)

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/child_process.h"
#include "bench/corpus_folder.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const bench::WorkFolder work(argc > 2 ? argv[2] : nullptr, "kovlin-zip-bench");
  const fs::path& parent = work.path();
  const fs::path corpus = bench::MakeCorpusFolder(parent);
  const fs::path ours_archive = parent / "corpus.zip";
  const fs::path peer_archive = parent / "peer.zip";

  bench::ChildSamples ours_samples, peer_samples;
  for (int round = 0; round < rounds; ++round) {
    fs::remove(ours_archive);
    const bench::ChildSample ours = bench::RunChild({KOVLIN_CLI, "zip", corpus.string()}, parent);
    fs::remove(peer_archive);
    const bench::ChildSample peer =
        bench::RunChild({"zip", "-q", "-r", "-6", peer_archive.string(), "."}, corpus);
    ours_samples.Add(ours);
    peer_samples.Add(peer);
    std::fprintf(stderr, "round %d: ours %.3f s, zip %.3f s\n", round + 1, ours.wall_seconds,
                 peer.wall_seconds);
  }

  std::printf("kovlin-cli zip against zip -r -6, corpus of %d rounds (medians)\n", rounds);
  bench::PrintMedians(ours_samples, "zip -6", peer_samples);
  const double ours_size = static_cast<double>(fs::file_size(ours_archive));
  const double peer_size = static_cast<double>(fs::file_size(peer_archive));
  bench::PrintComparison("archive size", "MB", ours_size / 1e6, "zip -6", peer_size / 1e6);
  return 0;
}
