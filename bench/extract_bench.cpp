// The extract and test commands: `kovlin-cli extract` and `kovlin-cli test` of an archive of the
// corpus folder made by Info-ZIP's `zip -r -6`, against `unzip -o` and `unzip -t` of the same
// archive, as whole programs.
//
// The archive is made once. Each program works in a folder of its own holding a hard link to it
// (a copy where links are not possible), so both read the same file from the same cache. Each
// round extracts with both programs, then tests with both, alternating which goes first; before
// every extraction the tree the last one wrote is removed and the file system synced, so both
// write the whole tree into an empty folder and neither pays for the other's writing back. The
// figures are medians over the rounds. Before timing, each program extracts once and its tree is
// compared with the corpus, so no figure comes from a run that wrote wrong files.
//
//   extract_bench [ROUNDS] [CORPUS_PARENT]     (default 7 rounds, a new folder under $TMPDIR)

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

constexpr char kArchiveName[] = "corpus.zip";

struct Contender {
  fs::path folder;
  std::vector<std::string> extract;
  std::vector<std::string> test;
  bench::ChildSamples extract_samples;
  bench::ChildSamples test_samples;
};

bench::ChildSample Extract(const Contender& contender, const fs::path& archive) {
  return bench::ExtractInArchiveFolder(contender.extract, contender.folder, archive, kArchiveName);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const bench::WorkFolder work(argc > 2 ? argv[2] : nullptr, "kovlin-extract-bench");
  const fs::path corpus = bench::MakeCorpusFolder(work.path());
  const fs::path archive = work.path() / kArchiveName;
  fs::remove(archive);
  bench::RunChild({"zip", "-q", "-r", "-6", archive.string(), "."}, corpus);

  Contender contenders[2] = {
      {work.path() / "ours",
       {KOVLIN_CLI, "extract", kArchiveName},
       {KOVLIN_CLI, "test", kArchiveName},
       {},
       {}},
      {work.path() / "peer",
       {"unzip", "-o", "-q", kArchiveName},
       {"unzip", "-t", "-q", kArchiveName},
       {},
       {}},
  };
  for (const Contender& contender : contenders) {
    Extract(contender, archive);
    const std::string difference = bench::FirstDifference(corpus, contender.folder, kArchiveName);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s extracted a tree unlike the corpus: %s\n",
                   contender.extract[0].c_str(), difference.c_str());
      return 1;
    }
  }

  Contender& ours = contenders[0];
  Contender& peer = contenders[1];
  for (int round = 0; round < rounds; ++round) {
    Contender* order[2] = {&ours, &peer};
    if (round % 2) std::swap(order[0], order[1]);
    for (Contender* contender : order) contender->extract_samples.Add(Extract(*contender, archive));
    for (Contender* contender : order)
      contender->test_samples.Add(bench::RunChild(contender->test, contender->folder));
    std::fprintf(stderr,
                 "round %d: extract ours %.3f s, unzip %.3f s; test ours %.3f s, unzip %.3f s\n",
                 round + 1, ours.extract_samples.wall_seconds.back(),
                 peer.extract_samples.wall_seconds.back(), ours.test_samples.wall_seconds.back(),
                 peer.test_samples.wall_seconds.back());
  }

  std::printf("archive of the corpus by zip -r -6: %.3f MB; %d rounds (medians)\n",
              static_cast<double>(fs::file_size(archive)) / 1e6, rounds);
  std::printf("kovlin-cli extract against unzip -o\n");
  bench::PrintMedians(ours.extract_samples, "unzip -o", peer.extract_samples);
  std::printf("kovlin-cli test against unzip -t\n");
  bench::PrintMedians(ours.test_samples, "unzip -t", peer.test_samples);
  return 0;
}
