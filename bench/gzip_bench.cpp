// The gzip kinds as whole programs, in one run: `kovlin-cli add corpus.tgz -r '*'` of the corpus
// folder against `tar -czf`, `kovlin-cli x` of the .tgz GNU tar made against `tar -xzf`; then
// `kovlin-cli add cc1plus.gz cc1plus` against `gzip -6` and `kovlin-cli x` of gzip's file against
// `gzip -d` (with -f both ways: the files it reads are hard links).
//
// Each round creates with both programs (each from scratch, its old file removed first), then
// extracts with both, alternating which goes first. Each extraction writes into an empty folder
// of its own that holds a hard link to the same compressed file, after a sync. Before timing,
// each program extracts once and its result is compared with the corpus, and the peer
// decompresses ours too, so no figure comes from a run that wrote wrong files. The figures are
// medians over the rounds.
//
//   gzip_bench [ROUNDS] [CORPUS_PARENT]     (default 7 rounds, a new folder under $TMPDIR)

#include <unistd.h>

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

struct Contender {
  const char* name;
  fs::path folder;  // where it extracts
  fs::path source;  // where it creates from
  fs::path output;  // what its creation writes
  std::vector<std::string> create;
  std::vector<std::string> extract;
  bench::ChildSamples create_samples;
  bench::ChildSamples extract_samples;
};

// One comparison: ours and the peer's, a file of the peer's that both extract (under the
// name `link`), and the folder whose content the extraction must reproduce.
struct Match {
  const char* title;
  Contender ours;
  Contender peer;
  std::string link;
  fs::path original;
};

bool SameAs(const fs::path& original, const fs::path& folder, const std::string& link,
            const char* who) {
  const std::string difference = bench::FirstDifference(original, folder, link);
  if (difference.empty()) return true;
  std::fprintf(stderr, "%s: %s\n", who, difference.c_str());
  return false;
}

// The peer's file as the extractions read it, out of the way of the next creation (gzip writes
// beside its source).
fs::path Kept(const Match& match) {
  return match.peer.folder.parent_path() / (std::string(match.title) + "-peer-file");
}

// Both files made once, each program's extraction of the peer's file checked, and the peer's
// extraction of ours.
bool Check(Match& match, const fs::path& work) {
  for (Contender* contender : {&match.ours, &match.peer}) {
    fs::remove(contender->output);
    bench::RunChild(contender->create, contender->source);
  }
  const fs::path peer_file = Kept(match);
  fs::copy_file(match.peer.output, peer_file, fs::copy_options::overwrite_existing);
  fs::remove(match.peer.output);
  const fs::path check = work / (std::string(match.title) + "-check");
  bench::ExtractInArchiveFolder(match.ours.extract, match.ours.folder, peer_file, match.link);
  bench::ExtractInArchiveFolder(match.peer.extract, match.peer.folder, peer_file, match.link);
  bench::ExtractInArchiveFolder(match.peer.extract, check, match.ours.output, match.link);
  return SameAs(match.original, match.ours.folder, match.link, match.ours.name) &&
         SameAs(match.original, match.peer.folder, match.link, match.peer.name) &&
         SameAs(match.original, check, match.link, "the peer on our file");
}

void Round(Match& match, int round) {
  Contender* order[2] = {&match.ours, &match.peer};
  if (round % 2) std::swap(order[0], order[1]);
  for (Contender* contender : order) {
    fs::remove(contender->output);
    sync();
    contender->create_samples.Add(bench::RunChild(contender->create, contender->source));
  }
  for (Contender* contender : order) {
    contender->extract_samples.Add(bench::ExtractInArchiveFolder(
        contender->extract, contender->folder, Kept(match), match.link));
  }
  std::fprintf(
      stderr, "%s round %d: create ours %.3f s, peer %.3f s; extract ours %.3f s, peer %.3f s\n",
      match.title, round + 1, match.ours.create_samples.wall_seconds.back(),
      match.peer.create_samples.wall_seconds.back(), match.ours.extract_samples.wall_seconds.back(),
      match.peer.extract_samples.wall_seconds.back());
}

void Print(const Match& match) {
  std::printf("%s: %s %.3f MB, ours %.3f MB\n", match.title, match.peer.name,
              static_cast<double>(fs::file_size(Kept(match))) / 1e6,
              static_cast<double>(fs::file_size(match.ours.output)) / 1e6);
  std::printf("%s create against %s\n", match.title, match.peer.create[0].c_str());
  bench::PrintMedians(match.ours.create_samples, match.peer.name, match.peer.create_samples);
  std::printf("%s extract against %s\n", match.title, match.peer.extract[0].c_str());
  bench::PrintMedians(match.ours.extract_samples, match.peer.name, match.peer.extract_samples);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const bench::WorkFolder work(argc > 2 ? argv[2] : nullptr, "kovlin-gzip-bench");
  const fs::path corpus = bench::MakeCorpusFolder(work.path());
  const fs::path& w = work.path();
  // The binary alone, for the single-file match; gzip writes its file beside it.
  const fs::path binary = w / "binary";
  fs::create_directories(binary);
  fs::create_hard_link(corpus / "cc1plus", binary / "cc1plus");

  std::vector<Match> matches;
  matches.push_back(Match{"tgz",
                          {"kovlin-cli",
                           w / "tgz-ours",
                           corpus,
                           w / "ours.tgz",
                           {KOVLIN_CLI, "add", (w / "ours.tgz").string(), "-r", "*"},
                           {KOVLIN_CLI, "x", "corpus.tgz"}},
                          {"tar",
                           w / "tgz-peer",
                           corpus,
                           w / "peer.tgz",
                           {"tar", "-czf", (w / "peer.tgz").string(), "."},
                           {"tar", "-xzf", "corpus.tgz"}},
                          "corpus.tgz",
                          corpus});
  matches.push_back(Match{"gz",
                          {"kovlin-cli",
                           w / "gz-ours",
                           binary,
                           w / "ours.gz",
                           {KOVLIN_CLI, "add", (w / "ours.gz").string(), "cc1plus"},
                           {KOVLIN_CLI, "x", "cc1plus.gz"}},
                          {"gzip",
                           w / "gz-peer",
                           binary,
                           binary / "cc1plus.gz",
                           {"gzip", "-6", "-k", "-f", "cc1plus"},
                           {"gzip", "-d", "-k", "-f", "cc1plus.gz"}},
                          "cc1plus.gz",
                          binary});

  for (Match& match : matches) {
    if (!Check(match, w)) return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    for (Match& match : matches) Round(match, round);
  }
  std::printf("%d rounds (medians)\n", rounds);
  for (const Match& match : matches) Print(match);
  return 0;
}
