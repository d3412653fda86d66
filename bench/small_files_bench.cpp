// Many small files: `kovlin-cli test`, `extract` and `list` of an archive of 100,000 small text
// files against `unzip -tq`, `unzip -o` and `7zz l`, as whole programs. Here the cost of each
// entry (its records, its system calls, its place in the item list) outweighs decoding.
//
// Python's zipfile makes the tree and the archive once, with a fixed seed: text files of a few
// hundred bytes to a few KB (made of words, so they deflate as text does) in nested folders.
// Before timing, ours and unzip each extract once and their trees are compared with the source;
// the program fails if they differ. Each round runs every command of ours and of the peer,
// alternating which goes first; extractions write into an empty folder after a sync (as in
// extract_bench). The figures are medians; the targets are a ratio of at most 1.0 for the wall
// time of test and extract and for the peak memory of list.
//
//   small_files_bench [ROUNDS] [FILES] [LARGEST] [WORK_FOLDER]
//       (default 5 rounds, 100000 files of at most 4000 bytes, a new folder under $TMPDIR;
//        LARGEST 0 makes empty files, for the cost per entry of a million entries)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/archive_folder.h"
#include "bench/child_process.h"
#include "bench/corpus_folder.h"
#include "bench/median.h"
#include "bench/tree_compare.h"

namespace {

namespace fs = std::filesystem;

constexpr char kArchiveName[] = "archive.zip";

// argv: tree folder, archive, file count, largest size. Folders nest three deep, a few hundred
// files in each; the sizes run from a few hundred bytes to the largest.
constexpr char kMakeTree[] = R"(
import os, random, sys, zipfile
tree, archive, count, largest = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(27)
words = ['alpha', 'beta', 'gamma', 'delta', 'kovlin', 'zip', 'entry', 'folder', 'small', 'file',
         'mail', 'thumb', 'source', 'tree', 'ğüşıöç', 'line', 'number', 'read', 'write', 'test']
names = []
for i in range(count):
    folder = os.path.join('d%02d' % (i % 37), 's%02d' % (i // 37 % 11), 'f%d' % (i // 4070))
    os.makedirs(os.path.join(tree, folder), exist_ok=True)
    name = os.path.join(folder, 'file%06d.txt' % i)
    size = 0 if largest == 0 else rng.randint(min(200, largest), largest)
    text = []
    length = 0
    while length < size:
        word = rng.choice(words) + (' ' if rng.random() < 0.9 else '\n')
        text.append(word)
        length += len(word.encode())
    with open(os.path.join(tree, name), 'wb') as out:
        out.write(''.join(text).encode()[:size])
    names.append(name)
with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
    for name in names:
        z.write(os.path.join(tree, name), name)
)";

struct Command {
  const char* what;
  std::vector<std::string> ours;
  const char* peer_name;
  std::vector<std::string> peer;
  bool extracts;
  bench::ChildSamples ours_samples;
  bench::ChildSamples peer_samples;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const long files = argc > 2 ? std::max(1L, std::atol(argv[2])) : 100000;
  const long largest = argc > 3 ? std::max(0L, std::atol(argv[3])) : 4000;
  const bench::WorkFolder work(argc > 4 ? argv[4] : nullptr, "kovlin-small-files-bench");
  const fs::path tree = work.path() / "tree";
  const fs::path archive = work.path() / kArchiveName;
  const fs::path ours_folder = work.path() / "ours";
  const fs::path peer_folder = work.path() / "peer";
  if (!fs::exists(archive)) {
    fs::remove_all(tree);
    bench::RunChild({"python3", "-c", kMakeTree, tree.string(), archive.string(),
                     std::to_string(files), std::to_string(largest)},
                    work.path());
  }
  std::printf("%ld files of at most %ld bytes, archive by Python's zipfile %.3f MB\n", files,
              largest, static_cast<double>(fs::file_size(archive)) / 1e6);

  std::vector<Command> commands = {
      {"test",
       {KOVLIN_CLI, "test", kArchiveName},
       "unzip -tq",
       {"unzip", "-tq", kArchiveName},
       false,
       {},
       {}},
      {"extract",
       {KOVLIN_CLI, "x", kArchiveName},
       "unzip -o",
       {"unzip", "-o", "-q", kArchiveName},
       true,
       {},
       {}},
      {"list",
       {KOVLIN_CLI, "list", kArchiveName},
       "7zz l",
       {"7zz", "l", kArchiveName},
       false,
       {},
       {}},
  };
  for (const auto& [folder, name] : {std::pair{ours_folder, "ours"}, {peer_folder, "unzip"}}) {
    const Command& extract = commands[1];
    bench::ExtractInArchiveFolder(folder == ours_folder ? extract.ours : extract.peer, folder,
                                  archive, kArchiveName);
    const std::string difference = bench::FirstDifference(tree, folder, kArchiveName);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s extracted a tree unlike the source: %s\n", name, difference.c_str());
      return 1;
    }
  }

  for (int round = 0; round < rounds; ++round) {
    for (Command& command : commands) {
      const auto run = [&](bool ours) {
        const auto& line = ours ? command.ours : command.peer;
        const fs::path& folder = ours ? ours_folder : peer_folder;
        const bench::ChildSample sample =
            command.extracts ? bench::ExtractInArchiveFolder(line, folder, archive, kArchiveName)
                             : bench::RunChild(line, folder);
        (ours ? command.ours_samples : command.peer_samples).Add(sample);
      };
      run(round % 2 == 0);
      run(round % 2 != 0);
    }
    std::fprintf(stderr, "round %d:", round + 1);
    for (const Command& command : commands) {
      std::fprintf(stderr, " %s %.3f s / %.3f s;", command.what,
                   command.ours_samples.wall_seconds.back(),
                   command.peer_samples.wall_seconds.back());
    }
    std::fprintf(stderr, "\n");
  }

  std::printf("%d rounds (medians)\n", rounds);
  for (const Command& command : commands) {
    std::printf("kovlin-cli %s against %s\n", command.what, command.peer_name);
    bench::PrintMedians(command.ours_samples, command.peer_name, command.peer_samples);
    const double per_entry = 1e6 / static_cast<double>(files);
    std::printf("per entry    ours %9.3f us wall %9.3f us cpu %9.1f bytes peak\n",
                bench::Median(command.ours_samples.wall_seconds) * per_entry,
                bench::Median(command.ours_samples.cpu_seconds) * per_entry,
                bench::Median(command.ours_samples.peak_mib) * 1048576.0 / files);
  }
  return 0;
}
