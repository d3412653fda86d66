// The tar commands as whole programs: `kovlin-cli add corpus.tar -r '*'` of the corpus folder
// against GNU `tar -cf`, and `kovlin-cli x` of the archive GNU tar made against `tar -xf`, in
// one run; with xz or zstd, the same for corpus.tar.xz against `tar -cJf` / `tar -xJf`, or
// corpus.tar.zst against `tar --zstd`, both at their programs' default levels (and the two
// archives' sizes).
//
// Each round creates with both programs (each from scratch, its old archive removed first),
// then extracts with both, alternating which goes first. Each extraction writes into an empty
// folder of its own that holds a hard link to the same archive, after a sync, so neither pays
// for the other's writing back. Before timing, each program extracts once and its tree is
// compared with the corpus, and GNU tar extracts our archive too, so no figure comes from a
// run that wrote wrong files. The figures are medians over the rounds.
//
//   tar_bench [xz|zstd] [ROUNDS] [CORPUS_PARENT]  (default 7 rounds, a new folder under $TMPDIR)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "bench/child_process.h"
#include "bench/corpus_folder.h"
#include "bench/tree_compare.h"

namespace {

namespace fs = std::filesystem;

// The archive's name and GNU tar's option for each compression.
struct Compression {
  const char* name;
  const char* archive_name;
  const char* tar_option;  // null: none
};
constexpr Compression kCompressions[] = {
    {"none", "corpus.tar", nullptr},
    {"xz", "corpus.tar.xz", "-J"},
    {"zstd", "corpus.tar.zst", "--zstd"},
};

const char* kArchiveName = kCompressions[0].archive_name;

struct Contender {
  fs::path folder;
  std::vector<std::string> create;
  std::vector<std::string> extract;
  bench::ChildSamples create_samples;
  bench::ChildSamples extract_samples;
};

// Makes the folder hold a link to the archive and nothing else.
void PrepareFolder(const fs::path& folder, const fs::path& archive) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::error_code error;
  fs::create_hard_link(archive, folder / kArchiveName, error);
  if (error) fs::copy_file(archive, folder / kArchiveName);
}

bench::ChildSample Extract(const Contender& contender, const fs::path& archive) {
  PrepareFolder(contender.folder, archive);
  sync();
  return bench::RunChild(contender.extract, contender.folder);
}

bool SameAsCorpus(const fs::path& corpus, const fs::path& folder, const char* who) {
  const std::string difference = bench::FirstDifference(corpus, folder, kArchiveName);
  if (difference.empty()) return true;
  std::fprintf(stderr, "%s: a tree unlike the corpus: %s\n", who, difference.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const Compression* compression = &kCompressions[0];
  if (argc > 1) {
    for (const Compression& row : kCompressions) {
      if (std::string_view(argv[1]) == row.name) compression = &row;
    }
    if (compression != &kCompressions[0] || std::string_view(argv[1]) == "none") {
      --argc;
      ++argv;
    }
  }
  kArchiveName = compression->archive_name;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const bench::WorkFolder work(argc > 2 ? argv[2] : nullptr, "kovlin-tar-bench");
  const fs::path corpus = bench::MakeCorpusFolder(work.path());
  const std::string suffix = std::string(kArchiveName).substr(std::string_view("corpus").size());
  const fs::path ours_archive = work.path() / ("ours" + suffix);
  const fs::path peer_archive = work.path() / ("peer" + suffix);
  // GNU tar's own options: -cf, or -cJf and -xJf, or --zstd with -cf and -xf.
  auto tar_command = [&](const char* action, const std::string& archive) {
    std::vector<std::string> command{"tar"};
    if (compression->tar_option != nullptr) command.push_back(compression->tar_option);
    command.push_back(action);
    command.push_back(archive);
    return command;
  };

  Contender ours{work.path() / "ours",
                 {KOVLIN_CLI, "add", ours_archive.string(), "-r", "*"},
                 {KOVLIN_CLI, "x", kArchiveName},
                 {},
                 {}};
  Contender peer{work.path() / "peer", tar_command("-cf", peer_archive.string()), {}, {}, {}};
  peer.create.push_back(".");
  peer.extract = tar_command("-xf", kArchiveName);

  // Both archives made once and checked: each program's extraction of GNU tar's archive, and
  // GNU tar's extraction of ours.
  fs::remove(ours_archive);
  bench::RunChild(ours.create, corpus);
  fs::remove(peer_archive);
  bench::RunChild(peer.create, corpus);
  Extract(ours, peer_archive);
  Extract(peer, peer_archive);
  const fs::path check = work.path() / "check";
  PrepareFolder(check, ours_archive);
  bench::RunChild(tar_command("-xf", kArchiveName), check);
  if (!SameAsCorpus(corpus, ours.folder, "kovlin-cli x") ||
      !SameAsCorpus(corpus, peer.folder, "tar -xf") ||
      !SameAsCorpus(corpus, check, "tar -xf of our archive")) {
    return 1;
  }

  for (int round = 0; round < rounds; ++round) {
    Contender* order[2] = {&ours, &peer};
    if (round % 2) std::swap(order[0], order[1]);
    for (Contender* contender : order) {
      fs::remove(contender == &ours ? ours_archive : peer_archive);
      sync();
      contender->create_samples.Add(bench::RunChild(contender->create, corpus));
    }
    for (Contender* contender : order) {
      contender->extract_samples.Add(Extract(*contender, peer_archive));
    }
    std::fprintf(
        stderr, "round %d: add ours %.3f s, tar -cf %.3f s; x ours %.3f s, tar -xf %.3f s\n",
        round + 1, ours.create_samples.wall_seconds.back(), peer.create_samples.wall_seconds.back(),
        ours.extract_samples.wall_seconds.back(), peer.extract_samples.wall_seconds.back());
  }

  const double peer_size = static_cast<double>(fs::file_size(peer_archive));
  const double ours_size = static_cast<double>(fs::file_size(ours_archive));
  std::printf("%s by GNU tar: %.3f MB, ours %.3f MB (%.2f %%); %d rounds (medians)\n", kArchiveName,
              peer_size / 1e6, ours_size / 1e6, 100.0 * ours_size / peer_size, rounds);
  const std::string option =
      compression->tar_option == nullptr ? "" : std::string(compression->tar_option) + " ";
  std::printf("kovlin-cli add -r '*' against tar %s-cf\n", option.c_str());
  bench::PrintMedians(ours.create_samples, ("tar " + option + "-cf").c_str(), peer.create_samples);
  std::printf("kovlin-cli x against tar %s-xf\n", option.c_str());
  bench::PrintMedians(ours.extract_samples, ("tar " + option + "-xf").c_str(),
                      peer.extract_samples);
  return 0;
}
