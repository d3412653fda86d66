// The zip command: `kovlin-cli zip` against Info-ZIP's `zip -r -6` of the same folder, as whole
// programs, on two trees: the corpus (a few large files) and 20,000 small files of 0-2 KB in 200
// folders, where the cost of each file counts more than compression.
//
// Each round runs both programs once, in turn, each from scratch (its old archive removed
// first); the figures are medians over the rounds. Both programs write their archive beside the
// folder, so both pay the same file system. Ours runs with its default threads (one per core);
// one more run with --threads 1 checks that the archive is the same byte for byte.
//
//   zip_bench [ROUNDS] [WORK_FOLDER]     (default 5 rounds, a new folder under $TMPDIR)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "bench/child_process.h"
#include "bench/corpus_folder.h"

namespace fs = std::filesystem;

namespace {

// 200 folders of 100 files, each 0 to 2 KB of text-like bytes, so that deflate has something to
// do; the sizes and bytes come from a fixed seed.
fs::path MakeSmallFilesFolder(const fs::path& parent) {
  const fs::path root = parent / "small";
  fs::remove_all(root);
  std::mt19937 random(17);
  const std::string words = "dosya klasör arşiv zip sıkıştırma veri satır metin ";
  for (int folder = 0; folder < 200; ++folder) {
    const fs::path dir = root / ("d" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < 100; ++file) {
      const std::size_t size = random() % 2049;
      std::string content;
      content.reserve(size);
      while (content.size() < size) {
        const std::size_t at = random() % words.size();
        content.append(words, at, std::min<std::size_t>(7, words.size() - at));
        if (random() % 5 == 0) content += std::to_string(random() % 1000);
      }
      content.resize(size);
      std::ofstream(dir / ("f" + std::to_string(file) + ".txt"), std::ios::binary) << content;
    }
  }
  return root;
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Times both programs on the folder and prints the medians; exits when our archive written on
// one thread differs from the one written on every core.
void Compare(const fs::path& folder, const char* title, int rounds) {
  const fs::path parent = folder.parent_path();
  const fs::path ours_archive = fs::path(folder.string() + ".zip");
  const fs::path peer_archive = parent / "peer.zip";

  bench::ChildSamples ours_samples, peer_samples;
  for (int round = 0; round < rounds; ++round) {
    fs::remove(ours_archive);
    const bench::ChildSample ours = bench::RunChild({KOVLIN_CLI, "zip", folder.string()}, parent);
    fs::remove(peer_archive);
    const bench::ChildSample peer =
        bench::RunChild({"zip", "-q", "-r", "-6", peer_archive.string(), "."}, folder);
    ours_samples.Add(ours);
    peer_samples.Add(peer);
    std::fprintf(stderr, "%s round %d: ours %.3f s, zip %.3f s\n", title, round + 1,
                 ours.wall_seconds, peer.wall_seconds);
  }

  const std::string every_core = FileBytes(ours_archive);
  fs::remove(ours_archive);
  const bench::ChildSample single =
      bench::RunChild({KOVLIN_CLI, "zip", folder.string(), "--threads", "1"}, parent);
  const bool same = FileBytes(ours_archive) == every_core;

  std::printf("%s: kovlin-cli zip against zip -r -6, %d rounds (medians)\n", title, rounds);
  bench::PrintMedians(ours_samples, "zip -6", peer_samples);
  const double ours_size = static_cast<double>(every_core.size());
  const double peer_size = static_cast<double>(fs::file_size(peer_archive));
  bench::PrintComparison("archive size", "MB", ours_size / 1e6, "zip -6", peer_size / 1e6);
  std::printf("one thread   %.3f s wall, %.1f MiB peak; archive %s the one of every core\n",
              single.wall_seconds, single.peak_mib, same ? "equals" : "DIFFERS FROM");
  if (!same) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const bench::WorkFolder work(argc > 2 ? argv[2] : nullptr, "kovlin-zip-bench");
  const fs::path& parent = work.path();
  Compare(bench::MakeCorpusFolder(parent), "corpus", rounds);
  Compare(MakeSmallFilesFolder(parent), "20,000 small files", rounds);
  return 0;
}
