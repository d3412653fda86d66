// Extracting entries of the library methods: `kovlin-cli extract` of archives of the corpus folder
// made by `zip -Z bzip2`, `7zz -mm=LZMA` and `7zz -mm=PPMd`, against the peer that stands on the
// same decoder: `unzip -o` (libbz2) for the first, `7zz x` (the LZMA SDK's decoders) for the
// other two. What is measured is our overhead around the libraries.
//
// The archives are made once. As in extract_bench, each program works in a folder of its own
// holding a hard link to the archive, every extraction starts in an emptied folder after a sync,
// each program's tree is compared with the corpus before any timing, and each round runs both
// programs on every archive, alternating which goes first. The figures are medians.
//
//   codec_extract_bench [ROUNDS] [CORPUS_PARENT]     (default 3 rounds, a new folder under $TMPDIR)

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

struct Program {
  const char* name;
  std::vector<std::string> command;  // the archive's name is appended
  bench::ChildSamples samples;
};

struct Method {
  const char* archive;
  std::vector<std::string> make;  // run in the corpus folder; the archive's path is appended
  Program ours;
  Program peer;
};

std::vector<std::string> With(std::vector<std::string> command, const std::string& last) {
  command.push_back(last);
  return command;
}

fs::path FolderOf(const fs::path& work, const Method& method, const Program& program) {
  return work / (std::string(method.archive) + "-" + program.name);
}

bench::ChildSample Extract(const fs::path& work, const Method& method, const Program& program) {
  return bench::ExtractInArchiveFolder(With(program.command, method.archive),
                                       FolderOf(work, method, program), work / method.archive,
                                       method.archive);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const bench::WorkFolder work(argc > 2 ? argv[2] : nullptr, "kovlin-codec-bench");
  const fs::path corpus = bench::MakeCorpusFolder(work.path());

  const Program ours = {"kovlin-cli", {KOVLIN_CLI, "extract"}, {}};
  const Program unzip = {"unzip", {"unzip", "-o", "-q"}, {}};
  const Program seven_zip = {"7zz", {"7zz", "x", "-y", "-bd", "-bso0"}, {}};
  std::vector<Method> methods = {
      {"bzip2.zip", {"zip", "-q", "-r", "-Z", "bzip2"}, ours, unzip},
      {"lzma.zip", {"7zz", "a", "-tzip", "-bd", "-bso0", "-mm=LZMA"}, ours, seven_zip},
      {"ppmd.zip", {"7zz", "a", "-tzip", "-bd", "-bso0", "-mm=PPMd"}, ours, seven_zip},
  };
  for (Method& method : methods) {
    const fs::path archive = work.path() / method.archive;
    fs::remove(archive);
    std::vector<std::string> make = With(method.make, archive.string());
    make.push_back(".");
    bench::RunChild(make, corpus);
    for (const Program* program : {&method.ours, &method.peer}) {
      Extract(work.path(), method, *program);
      const std::string difference =
          bench::FirstDifference(corpus, FolderOf(work.path(), method, *program), method.archive);
      if (!difference.empty()) {
        std::fprintf(stderr, "%s extracted %s unlike the corpus: %s\n", program->name,
                     method.archive, difference.c_str());
        return 1;
      }
    }
  }

  for (int round = 0; round < rounds; ++round) {
    for (Method& method : methods) {
      Program* order[2] = {&method.ours, &method.peer};
      if (round % 2) std::swap(order[0], order[1]);
      for (Program* program : order) program->samples.Add(Extract(work.path(), method, *program));
      std::fprintf(stderr, "round %d, %s: ours %.3f s, %s %.3f s\n", round + 1, method.archive,
                   method.ours.samples.wall_seconds.back(), method.peer.name,
                   method.peer.samples.wall_seconds.back());
    }
  }

  std::printf("%d rounds (medians)\n", rounds);
  for (const Method& method : methods) {
    std::printf("%s (%.3f MB): kovlin-cli extract against %s\n", method.archive,
                static_cast<double>(fs::file_size(work.path() / method.archive)) / 1e6,
                method.peer.name);
    bench::PrintMedians(method.ours.samples, method.peer.name, method.peer.samples);
  }
  return 0;
}
