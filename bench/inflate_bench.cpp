// Inflate: ours against zlib's inflate (and libdeflate's, for information) on the benchmark
// corpus compressed by zlib at level 6.
//
// Two streams: the C++ headers under /usr/include/c++/12 concatenated in sorted path order
// (text), and /usr/lib/gcc/x86_64-linux-gnu/12/cc1plus (binary), each raw deflate as a ZIP entry
// holds it. Each round times every contender once on each stream, in turn, so a slower moment of
// the machine falls on all alike; the figures are medians over the rounds. Every contender writes
// into a preallocated buffer and every output is checked against the original.
//
// Our Inflate always computes the CRC-32 of its output; zlib's raw inflate computes no checksum.
// So zlib is timed twice: inflate alone (the target: ours <= 1.0 x this), and inflate followed by
// zlib's crc32 of the output, which is the work a ZIP extractor has zlib do.
//
//   inflate_bench [ROUNDS]    (default 7)

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/median.h"
#include "deflate/deflate_helper.h"
#include "deflate/inflate.h"
#include "platform/stream.h"

namespace {

using bench::Bytes;
using bench::HeaderText;
using bench::InputStream;
using bench::Median;
using bench::OutputStream;
using bench::ReadFile;

Bytes ZlibDeflateRaw(const Bytes& data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Each contender decompresses into out (sized to the original) and returns the bytes produced.
using Contender = std::function<std::size_t(const Bytes& compressed, Bytes& out)>;

std::size_t Ours(const Bytes& compressed, Bytes& out) {
  InputStream source(compressed);
  OutputStream destination(out);
  kovlin::TAbDeflateHelper helper;
  kovlin::Inflate(&source, &destination, &helper);
  return static_cast<std::size_t>(helper.UncompressedBytes());
}

std::size_t ZlibInflate(const Bytes& compressed, Bytes& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  return produced;
}

std::size_t ZlibInflateCrc(const Bytes& compressed, Bytes& out) {
  const std::size_t produced = ZlibInflate(compressed, out);
  volatile uLong crc = crc32(0, out.data(), static_cast<uInt>(produced));
  (void)crc;
  return produced;
}

std::size_t Libdeflate(const Bytes& compressed, Bytes& out) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::size_t produced = 0;
  if (libdeflate_deflate_decompress(d, compressed.data(), compressed.size(), out.data(), out.size(),
                                    &produced) != LIBDEFLATE_SUCCESS) {
    std::abort();
  }
  libdeflate_free_decompressor(d);
  return produced;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  struct Sample {
    const char* name;
    Bytes original;
    Bytes compressed;
  };
  std::vector<Sample> samples;
  samples.push_back({"text (c++/12 headers)", HeaderText(), {}});
  samples.push_back({"binary (cc1plus)", ReadFile(bench::kBinaryPath), {}});
  for (Sample& sample : samples) {
    if (sample.original.empty()) {
      std::fprintf(stderr, "cannot read the corpus for %s\n", sample.name);
      return 1;
    }
    sample.compressed = ZlibDeflateRaw(sample.original, 6);
  }

  const struct {
    const char* name;
    Contender run;
  } contenders[] = {{"ours", Ours},
                    {"zlib inflate", ZlibInflate},
                    {"zlib inflate+crc32", ZlibInflateCrc},
                    {"libdeflate", Libdeflate}};
  constexpr std::size_t kContenders = std::size(contenders);

  std::printf("inflate, zlib level 6 streams, %d rounds, median times\n", rounds);
  for (Sample& sample : samples) {
    std::vector<std::vector<double>> seconds(kContenders);
    Bytes out(sample.original.size());
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t c = 0; c < kContenders; ++c) {
        std::fill(out.begin(), out.end(), 0);
        const auto start = std::chrono::steady_clock::now();
        const std::size_t produced = contenders[c].run(sample.compressed, out);
        const auto stop = std::chrono::steady_clock::now();
        if (produced != sample.original.size() || out != sample.original) {
          std::fprintf(stderr, "%s: wrong output for %s\n", contenders[c].name, sample.name);
          return 1;
        }
        seconds[c].push_back(std::chrono::duration<double>(stop - start).count());
      }
    }
    std::printf("\n%s: %zu bytes, compressed %zu\n", sample.name, sample.original.size(),
                sample.compressed.size());
    const double ours = Median(seconds[0]);
    for (std::size_t c = 0; c < kContenders; ++c) {
      const double t = Median(seconds[c]);
      std::printf("  %-20s %8.2f ms %8.1f MB/s", contenders[c].name, t * 1e3,
                  static_cast<double>(sample.original.size()) / t / 1e6);
      if (c != 0) std::printf("   ours/this %.3f", ours / t);
      std::printf("\n");
    }
  }
  return 0;
}
