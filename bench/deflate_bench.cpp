// Deflate: ours against zlib (and libdeflate, for information) on the benchmark corpus.
//
// Two streams: the C++ headers under /usr/include/c++/12 concatenated in sorted path order
// (text), and /usr/lib/gcc/x86_64-linux-gnu/12/cc1plus (binary). Ours runs as the ZIP writer
// selects it: preset '0', then 'n' (normal) or 'x' (maximum); 'n' is compared with zlib level 6
// and 'x' with zlib level 9. Each round times every contender once on each stream, in turn, so
// a slower moment of the machine falls on all alike; the figures are medians over the rounds.
// Times are the process's CPU time, not the wall clock: on a machine shared with other work the
// wall clock also counts the moments the benchmark waits for a processor. Our time includes the
// CRC-32 of the input, which the peers do not compute.
//
//   deflate_bench [ROUNDS] [n|x|all]    (default 3 rounds, all)

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/median.h"
#include "deflate/deflate.h"
#include "platform/stream.h"

namespace {

using bench::Bytes;
using bench::HeaderText;
using bench::InputStream;
using bench::Median;
using bench::OutputStream;
using bench::ReadFile;

// Returns the compressed size written into out (large enough for any input).
using Compressor = std::function<std::size_t(const Bytes& in, Bytes& out)>;

Compressor Ours(char letter) {
  return [letter](const Bytes& in, Bytes& out) {
    kovlin::TAbDeflateHelper helper;
    helper.SelectPreset('0');
    helper.SelectPreset(letter);
    InputStream source(in);
    OutputStream dest(out);
    kovlin::Deflate(&source, &dest, &helper);
    return static_cast<std::size_t>(dest.Position());
  };
}

Compressor Zlib(int level) {
  return [level](const Bytes& in, Bytes& out) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    const std::size_t size = stream.total_out;
    deflateEnd(&stream);
    return size;
  };
}

Compressor Libdeflate(int level) {
  return [level](const Bytes& in, Bytes& out) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    const std::size_t size =
        libdeflate_deflate_compress(compressor, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    return size;
  };
}

struct Contender {
  std::string name;
  Compressor compress;
  std::vector<double> seconds[2];  // per stream
  std::size_t size[2] = {};
};

double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Our output must inflate to the input, or no figure means anything.
bool InflatesTo(const Bytes& compressed, std::size_t size, const Bytes& original) {
  Bytes plain(original.size() + 1);
  z_stream stream{};
  inflateInit2(&stream, -15);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = plain.data();
  stream.avail_out = static_cast<uInt>(plain.size());
  const int result = inflate(&stream, Z_FINISH);
  const bool ok = result == Z_STREAM_END && stream.total_out == original.size() &&
                  std::memcmp(plain.data(), original.data(), original.size()) == 0;
  inflateEnd(&stream);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string which = argc > 2 ? argv[2] : "all";

  const Bytes streams[2] = {HeaderText(), ReadFile(bench::kBinaryPath)};
  const char* const stream_names[2] = {"text", "binary"};
  if (streams[0].empty() || streams[1].empty()) {
    std::fprintf(stderr, "the benchmark corpus is not installed\n");
    return 1;
  }
  std::printf("corpus: text %zu bytes, binary %zu bytes; %d rounds\n", streams[0].size(),
              streams[1].size(), rounds);

  // Pairs: ours, then the zlib level it is measured against, then libdeflate at that level.
  std::vector<Contender> contenders;
  if (which == "n" || which == "all") {
    contenders.push_back({"ours 'n'", Ours('n'), {}, {}});
    contenders.push_back({"zlib 6", Zlib(6), {}, {}});
    contenders.push_back({"libdeflate 6", Libdeflate(6), {}, {}});
  }
  if (which == "x" || which == "all") {
    contenders.push_back({"ours 'x'", Ours('x'), {}, {}});
    contenders.push_back({"zlib 9", Zlib(9), {}, {}});
    contenders.push_back({"libdeflate 9", Libdeflate(9), {}, {}});
  }

  Bytes out(compressBound(static_cast<uLong>(streams[1].size())) + (1 << 20));
  for (int round = 0; round < rounds; ++round) {
    for (int s = 0; s < 2; ++s) {
      for (Contender& contender : contenders) {
        const double start = CpuSeconds();
        const std::size_t size = contender.compress(streams[s], out);
        contender.seconds[s].push_back(CpuSeconds() - start);
        contender.size[s] = size;
        if (round == 0 && contender.name.rfind("ours", 0) == 0 &&
            !InflatesTo(out, size, streams[s])) {
          std::fprintf(stderr, "%s: the %s stream does not inflate to its input\n",
                       contender.name.c_str(), stream_names[s]);
          return 1;
        }
      }
    }
  }

  std::printf("\n%-14s %8s %12s %9s   %8s %12s %9s   %8s\n", "", "text s", "text bytes", "MB/s",
              "bin s", "bin bytes", "MB/s", "total s");
  for (const Contender& c : contenders) {
    const double t0 = Median(c.seconds[0]), t1 = Median(c.seconds[1]);
    std::printf("%-14s %8.3f %12zu %9.1f   %8.3f %12zu %9.1f   %8.3f\n", c.name.c_str(), t0,
                c.size[0], streams[0].size() / t0 / 1e6, t1, c.size[1],
                streams[1].size() / t1 / 1e6, t0 + t1);
  }
  std::printf("\nratios ours / peer (time: below 1.0 is faster; size: below 1.0 is smaller)\n");
  for (std::size_t i = 0; i < contenders.size(); i += 3) {
    const Contender& ours = contenders[i];
    for (std::size_t j = i + 1; j < i + 3; ++j) {
      const Contender& peer = contenders[j];
      double ours_total = 0, peer_total = 0;
      std::printf("%-9s / %-13s", ours.name.c_str(), peer.name.c_str());
      for (int s = 0; s < 2; ++s) {
        const double t = Median(ours.seconds[s]) / Median(peer.seconds[s]);
        ours_total += Median(ours.seconds[s]);
        peer_total += Median(peer.seconds[s]);
        std::printf("  %s time %.3f size %.4f", stream_names[s], t,
                    static_cast<double>(ours.size[s]) / static_cast<double>(peer.size[s]));
      }
      std::printf("  total time %.3f size %.4f\n", ours_total / peer_total,
                  static_cast<double>(ours.size[0] + ours.size[1]) /
                      static_cast<double>(peer.size[0] + peer.size[1]));
    }
  }
  return 0;
}
