// A tar of many small files as whole programs: `kovlin-cli x` against GNU `tar -xf`, and
// `kovlin-cli test` against `tar -tf` (which reads every header as a test does), in one run.
//
// The tree is made here: FILES small text files (default 100,000) of 10 to 2,000 bytes, 1,000
// to a folder; GNU tar archives it. Before timing, each program extracts it once and its tree
// is compared with the original, so no figure comes from a run that wrote wrong files. Each
// extraction writes into an empty folder that holds a hard link to the archive, after a sync;
// the rounds alternate which program goes first. The figures are medians over the rounds.
//
//   tar_small_files_bench [ROUNDS] [FILES] [WORK_FOLDER]   (default 3 rounds, 100,000 files,
//                                                          a new folder under $TMPDIR)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/archive_folder.h"
#include "bench/child_process.h"
#include "bench/corpus_folder.h"
#include "bench/tree_compare.h"

namespace {

namespace fs = std::filesystem;

constexpr char kArchiveName[] = "small.tar";
constexpr int kFilesPerFolder = 1000;

void MakeTree(const fs::path& root, int files) {
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / ("d" + std::to_string(i / kFilesPerFolder));
    if (i % kFilesPerFolder == 0) fs::create_directories(folder);
    const std::size_t size = 10 + next() % 1991;
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += "satır " + std::to_string(next() % 100000) + " kovlin\n";
    text.resize(size);
    std::ofstream(folder / ("f" + std::to_string(i) + ".txt"), std::ios::binary) << text;
  }
}

bool SameTree(const fs::path& original, const fs::path& folder, const char* who) {
  const std::string difference = bench::FirstDifference(original, folder, kArchiveName);
  if (difference.empty()) return true;
  std::fprintf(stderr, "%s: a tree unlike the original: %s\n", who, difference.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
  const bench::WorkFolder work(argc > 3 ? argv[3] : nullptr, "kovlin-tar-small-bench");
  const fs::path tree = work.path() / "tree";
  fs::remove_all(tree);
  MakeTree(tree, files);
  const fs::path archive = work.path() / kArchiveName;
  fs::remove(archive);
  bench::RunChild({"tar", "-cf", archive.string(), "."}, tree);

  const fs::path ours_folder = work.path() / "ours";
  const fs::path peer_folder = work.path() / "peer";
  const std::vector<std::string> ours_x = {KOVLIN_CLI, "x", kArchiveName};
  const std::vector<std::string> peer_x = {"tar", "-xf", kArchiveName};
  const std::vector<std::string> ours_test = {KOVLIN_CLI, "test", archive.string()};
  const std::vector<std::string> peer_test = {"tar", "-tf", archive.string()};

  bench::ExtractInArchiveFolder(ours_x, ours_folder, archive, kArchiveName);
  bench::ExtractInArchiveFolder(peer_x, peer_folder, archive, kArchiveName);
  if (!SameTree(tree, ours_folder, "kovlin-cli x") || !SameTree(tree, peer_folder, "tar -xf")) {
    return 1;
  }

  bench::ChildSamples ours_extract, peer_extract, ours_tested, peer_tested;
  for (int round = 0; round < rounds; ++round) {
    const bool ours_first = round % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == ours_first) {
        ours_extract.Add(bench::ExtractInArchiveFolder(ours_x, ours_folder, archive, kArchiveName));
        ours_tested.Add(bench::RunChild(ours_test, work.path()));
      } else {
        peer_extract.Add(bench::ExtractInArchiveFolder(peer_x, peer_folder, archive, kArchiveName));
        peer_tested.Add(bench::RunChild(peer_test, work.path()));
      }
    }
    std::fprintf(stderr,
                 "round %d: x ours %.3f s, tar -xf %.3f s; test ours %.3f s, tar -tf %.3f s\n",
                 round + 1, ours_extract.wall_seconds.back(), peer_extract.wall_seconds.back(),
                 ours_tested.wall_seconds.back(), peer_tested.wall_seconds.back());
  }

  std::printf("%d small files, tar by GNU tar: %.3f MB; %d rounds (medians)\n", files,
              static_cast<double>(fs::file_size(archive)) / 1e6, rounds);
  std::printf("kovlin-cli x against tar -xf\n");
  bench::PrintMedians(ours_extract, "tar -xf", peer_extract);
  std::printf("kovlin-cli test against tar -tf\n");
  bench::PrintMedians(ours_tested, "tar -tf", peer_tested);
  return 0;
}
