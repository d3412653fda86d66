// The extract and test commands: `kovlin-cli extract` and `kovlin-cli test` against `unzip -o`
// and `unzip -t`, as whole programs, on two archives made by Info-ZIP's `zip -r -6`:
//   - the corpus folder, where one entry (cc1plus) is most of the decoding;
//   - eight large entries of 4-7 MB cut from the corpus (three of C++ headers, five of the
//     compiler binary), where a second core can decode one entry while the first decodes
//     another.
// Ours runs twice, with the default threads (one per core) and with --threads 1.
//
// Each archive is made once. Each program works in a folder of its own holding a hard link to
// it (a copy where links are not possible), so all read the same file from the same cache. Each
// round extracts with every program, then tests with every program, rotating which goes first;
// before every extraction the tree the last one wrote is removed and the file system synced, so
// each writes the whole tree into an empty folder and none pays for another's writing back. The
// figures are medians over the rounds. Before timing, each program extracts once and its tree
// is compared with the source, so no figure comes from a run that wrote wrong files.
//
//   extract_bench [ROUNDS] [CORPUS_PARENT]     (default 7 rounds, a new folder under $TMPDIR)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/archive_folder.h"
#include "bench/child_process.h"
#include "bench/corpus_folder.h"
#include "bench/tree_compare.h"

namespace {

namespace fs = std::filesystem;

constexpr char kArchiveName[] = "archive.zip";

struct Contender {
  const char* name;
  fs::path folder;
  std::vector<std::string> extract;
  std::vector<std::string> test;
  bench::ChildSamples extract_samples;
  bench::ChildSamples test_samples;
};

bench::ChildSample Extract(const Contender& contender, const fs::path& archive) {
  return bench::ExtractInArchiveFolder(contender.extract, contender.folder, archive, kArchiveName);
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// PARENT/large: the corpus's headers joined in name order and cut in three, and its binary cut
// in five.
fs::path MakeLargeEntriesFolder(const fs::path& parent, const fs::path& corpus) {
  const fs::path folder = parent / "large";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<fs::path> headers;
  for (const auto& entry : fs::recursive_directory_iterator(corpus / "cxx")) {
    if (entry.is_regular_file()) headers.push_back(entry.path());
  }
  std::sort(headers.begin(), headers.end());
  std::string text;
  for (const fs::path& header : headers) text += ReadWhole(header);
  const std::string binary = ReadWhole(corpus / "cc1plus");
  const auto cut = [&folder](const std::string& whole, int pieces, const char* stem) {
    const std::size_t size = whole.size() / static_cast<std::size_t>(pieces) + 1;
    for (int i = 0; i < pieces; ++i) {
      const std::size_t at = size * static_cast<std::size_t>(i);
      WriteWhole(folder / (stem + std::to_string(i)), whole.substr(at, size));
    }
  };
  cut(text, 3, "headers.");
  cut(binary, 5, "compiler.");
  return folder;
}

void Bench(const char* title, const fs::path& source, const fs::path& work, int rounds) {
  const fs::path archive = work / (source.filename().string() + ".zip");
  fs::remove(archive);
  bench::RunChild({"zip", "-q", "-r", "-6", archive.string(), "."}, source);

  const std::string stem = source.filename().string();
  std::vector<Contender> contenders = {
      {"ours",
       work / (stem + "-ours"),
       {KOVLIN_CLI, "extract", kArchiveName},
       {KOVLIN_CLI, "test", kArchiveName},
       {},
       {}},
      {"ours --threads 1",
       work / (stem + "-ours1"),
       {KOVLIN_CLI, "extract", kArchiveName, "--threads", "1"},
       {KOVLIN_CLI, "test", kArchiveName, "--threads", "1"},
       {},
       {}},
      {"unzip",
       work / (stem + "-peer"),
       {"unzip", "-o", "-q", kArchiveName},
       {"unzip", "-t", "-q", kArchiveName},
       {},
       {}},
  };
  for (const Contender& contender : contenders) {
    Extract(contender, archive);
    const std::string difference = bench::FirstDifference(source, contender.folder, kArchiveName);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s extracted a tree unlike the source: %s\n", contender.name,
                   difference.c_str());
      std::exit(1);
    }
  }

  for (int round = 0; round < rounds; ++round) {
    std::vector<Contender*> order;
    for (Contender& contender : contenders) order.push_back(&contender);
    std::rotate(order.begin(), order.begin() + round % static_cast<int>(order.size()), order.end());
    for (Contender* contender : order) contender->extract_samples.Add(Extract(*contender, archive));
    for (Contender* contender : order)
      contender->test_samples.Add(bench::RunChild(contender->test, contender->folder));
    std::fprintf(stderr, "%s round %d:", title, round + 1);
    for (const Contender& contender : contenders) {
      std::fprintf(stderr, " %s extract %.3f s test %.3f s;", contender.name,
                   contender.extract_samples.wall_seconds.back(),
                   contender.test_samples.wall_seconds.back());
    }
    std::fprintf(stderr, "\n");
  }

  const Contender& peer = contenders.back();
  std::printf("%s: archive by zip -r -6 %.3f MB; %d rounds (medians)\n", title,
              static_cast<double>(fs::file_size(archive)) / 1e6, rounds);
  for (std::size_t i = 0; i + 1 < contenders.size(); ++i) {
    std::printf("kovlin-cli extract (%s) against unzip -o\n", contenders[i].name);
    bench::PrintMedians(contenders[i].extract_samples, "unzip -o", peer.extract_samples);
  }
  for (std::size_t i = 0; i + 1 < contenders.size(); ++i) {
    std::printf("kovlin-cli test (%s) against unzip -t\n", contenders[i].name);
    bench::PrintMedians(contenders[i].test_samples, "unzip -t", peer.test_samples);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const bench::WorkFolder work(argc > 2 ? argv[2] : nullptr, "kovlin-extract-bench");
  const fs::path corpus = bench::MakeCorpusFolder(work.path());
  const fs::path large = MakeLargeEntriesFolder(work.path(), corpus);
  Bench("corpus", corpus, work.path(), rounds);
  Bench("eight large entries", large, work.path(), rounds);
  return 0;
}
