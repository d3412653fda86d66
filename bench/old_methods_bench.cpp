// Decoding the oldest ZIP methods: shrink, reduce (factors 1 to 4) and implode (each dictionary
// and tree count) on the benchmark corpus, encoded once by the tests' encoders.
//
// Two kinds of figures:
// - In process: TAbUnzipHelper decoding each method's data into a CRC-32 counting sink that
//   discards the bytes, in MB/s of output per CPU second (medians over the rounds). No peer
//   reads reduce.
// - Whole programs: `kovlin-cli test` against `unzip -t` on an archive of the shrunk corpus and
//   on one of the imploded corpus (4 KiB dictionary with two trees, 8 KiB with three), as a
//   user would check such an archive; alternating, medians, ratios ours / unzip.
//
// The corpus: the text (every file under /usr/include/c++/12, concatenated in sorted path order)
// and the first MIB mebibytes of the binary (cc1plus; default 8, "all" for the whole 34 MB). The
// encoders favour being obviously right over speed, so encoding takes longer than decoding.
//
//   old_methods_bench [ROUNDS] [MIB]     (default 5 rounds, 8 MiB of the binary)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/corpus.h"
#include "bench/median.h"
#include "tests/unzip/old_method_encoders.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/output_stream.h"
#include "unzip/unzip_helper.h"

namespace {

namespace fs = std::filesystem;

// CPU time of this thread: on a machine shared with other work, wall time mostly measures the
// others.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Takes every byte and keeps none.
class NullStream : public kovlin::Stream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t count) override {
    size_ += count;
    position_ = size_;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, kovlin::SeekOrigin origin) override {
    position_ = origin == kovlin::soBeginning ? offset
                : origin == kovlin::soCurrent ? position_ + offset
                                              : size_ + offset;
    return position_;
  }

 private:
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

struct Encoded {
  std::string label;
  int method;
  int dictionary = 1;
  int trees = 2;
  const std::string* plain;
  std::string data;
};

double DecodeSeconds(const Encoded& encoded) {
  const bench::Bytes data(encoded.data.begin(), encoded.data.end());
  bench::InputStream source(data);
  NullStream sink;
  kovlin::TAbUnzipOutputStream output(sink);
  kovlin::TAbUnzipHelper helper(source, output);
  helper.SetMethod(static_cast<std::uint8_t>(encoded.method));
  helper.SetUncompressedSize(static_cast<std::int64_t>(encoded.plain->size()));
  helper.SetDictionarySize(encoded.dictionary);
  helper.SetTreeCount(encoded.trees);
  const double start = ThreadSeconds();
  helper.Execute();
  const double seconds = ThreadSeconds() - start;
  if (output.BytesWritten() != static_cast<std::int64_t>(encoded.plain->size()) ||
      output.Crc32() != kovlin::test::Crc32Of(*encoded.plain)) {
    std::fprintf(stderr, "%s: decoded data differ from the original\n", encoded.label.c_str());
    std::exit(1);
  }
  return seconds;
}

std::string Archive(const std::vector<const Encoded*>& entries, const fs::path& path) {
  std::vector<kovlin::test::RawEntry> raw;
  for (const Encoded* e : entries) {
    kovlin::test::RawEntry entry = kovlin::test::Entry(e->label, *e->plain, 0);
    entry.data = e->data;
    entry.central.version_needed = 10;
    entry.central.method = static_cast<std::uint16_t>(e->method);
    entry.central.flags =
        static_cast<std::uint16_t>((e->dictionary == 2 ? 2 : 0) | (e->trees == 3 ? 4 : 0));
    entry.central.compressed = static_cast<std::uint32_t>(e->data.size());
    entry.local = entry.central;
    raw.push_back(entry);
  }
  const std::vector<std::uint8_t> bytes = kovlin::test::BuildZip(raw);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string mib = argc > 2 ? argv[2] : "8";

  const bench::Bytes text_bytes = bench::HeaderText();
  bench::Bytes binary_bytes = bench::ReadFile(bench::kBinaryPath);
  if (mib != "all") {
    binary_bytes.resize(std::min<std::size_t>(
        binary_bytes.size(), static_cast<std::size_t>(std::atoi(mib.c_str())) << 20));
  }
  const std::string text(text_bytes.begin(), text_bytes.end());
  const std::string binary(binary_bytes.begin(), binary_bytes.end());
  std::printf("corpus: text %.1f MB, binary %.1f MB\n", text.size() / 1e6, binary.size() / 1e6);

  using namespace kovlin::test;
  std::vector<Encoded> all;
  for (const auto& [name, plain] : {std::pair{"text", &text}, std::pair{"binary", &binary}}) {
    all.push_back({std::string("shrink ") + name, 1, 1, 2, plain, Shrink(*plain)});
    for (int factor = 1; factor <= 4; ++factor) {
      all.push_back({"reduce" + std::to_string(factor) + " " + name, 1 + factor, 1, 2, plain,
                     Reduce(ReduceTokens(*plain, factor), factor)});
    }
    for (const auto& [dictionary, trees] : {std::pair{1, 2}, std::pair{2, 3}}) {
      const ImplodeOptions options = {dictionary == 2, trees == 3};
      all.push_back(
          {"implode" + std::to_string(dictionary * 4) + "k" + std::to_string(trees) + " " + name, 6,
           dictionary, trees, plain, Implode(ImplodeTokens(*plain, options), options)});
    }
  }

  std::printf("\nin process, MB of output per CPU second (median of %d), compressed / original\n",
              rounds);
  for (const Encoded& encoded : all) {
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) seconds.push_back(DecodeSeconds(encoded));
    std::printf("  %-18s %8.1f MB/s   ratio %.3f\n", encoded.label.c_str(),
                encoded.plain->size() / 1e6 / bench::Median(seconds),
                static_cast<double>(encoded.data.size()) / encoded.plain->size());
  }

  // Whole programs on the archives the peer reads.
  const fs::path folder =
      fs::temp_directory_path() / ("old_methods_bench." + std::to_string(getpid()));
  fs::create_directories(folder);
  struct Peered {
    const char* what;
    std::vector<const Encoded*> entries;
  };
  std::vector<Peered> peered = {{"shrink", {}}, {"implode", {}}};
  for (const Encoded& encoded : all) {
    if (encoded.method == 1) peered[0].entries.push_back(&encoded);
    if (encoded.method == 6) peered[1].entries.push_back(&encoded);
  }
  for (const Peered& p : peered) {
    const std::string archive = Archive(p.entries, folder / (std::string(p.what) + ".zip"));
    bench::ChildSamples ours, peer;
    const std::vector<std::string> ours_command = {KOVLIN_CLI, "test", archive};
    const std::vector<std::string> peer_command = {"unzip", "-t", "-q", archive};
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        ours.Add(bench::RunChild(ours_command, folder));
        peer.Add(bench::RunChild(peer_command, folder));
      } else {
        peer.Add(bench::RunChild(peer_command, folder));
        ours.Add(bench::RunChild(ours_command, folder));
      }
    }
    std::printf("\n%s archive: kovlin-cli test vs unzip -t\n", p.what);
    bench::PrintMedians(ours, "unzip", peer);
  }
  fs::remove_all(folder);
  return 0;
}
