// CRC-32 and Adler-32: ours against zlib's on one 256 MiB buffer of random bytes.
//
// Each round times every contender once, in turn, so that a slower or busier moment of the
// machine falls on all of them alike; the figures are the medians over the rounds. Besides the
// public routines (which pick the best kernel for this processor) every kernel the processor can
// run is timed on its own, to show what each instruction set brings.
//
//   checksum_bench [ROUNDS]    (default 9)

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/median.h"
#include "deflate/adler32.h"
#include "deflate/adler32_kernels.h"
#include "deflate/crc32.h"
#include "deflate/crc32_kernels.h"

namespace {

using bench::Median;

constexpr std::size_t kBufferSize = std::size_t{256} << 20;

using Buffer = std::vector<std::uint8_t>;

struct Contender {
  std::string name;
  std::function<std::uint32_t(const Buffer&)> run;  // returns the finished checksum
};

double GigabytesPerSecond(double seconds) { return kBufferSize / seconds / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

  Buffer data(kBufferSize);
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i < data.size(); i += 8) {
    const std::uint64_t word = random();
    std::memcpy(data.data() + i, &word, 8);
  }

  const auto size = static_cast<std::int64_t>(kBufferSize);
  const auto crc_kernels = kovlin::AvailableCrc32Implementations();
  const auto adler_kernels = kovlin::AvailableAdler32Implementations();

  // [0], [1]: CRC-32 ours and zlib's; [2], [3]: Adler-32 ours and zlib's; then single kernels.
  std::vector<Contender> contenders = {
      {"UpdateCrc32 (" + std::string(crc_kernels.back().name) + ")",
       [size](const Buffer& d) {
         std::uint32_t crc = 0xFFFFFFFF;
         kovlin::UpdateCrc32(crc, d.data(), size);
         return ~crc;
       }},
      {"zlib crc32",
       [](const Buffer& d) {
         return static_cast<std::uint32_t>(crc32(0, d.data(), static_cast<uInt>(d.size())));
       }},
      {"UpdateAdler32 (" + std::string(adler_kernels.back().name) + ")",
       [size](const Buffer& d) {
         std::uint32_t adler = 1;
         kovlin::UpdateAdler32(adler, d.data(), size);
         return adler;
       }},
      {"zlib adler32",
       [](const Buffer& d) {
         return static_cast<std::uint32_t>(adler32(1, d.data(), static_cast<uInt>(d.size())));
       }},
  };
  const std::size_t first_crc_kernel = contenders.size();
  for (const auto& kernel : crc_kernels) {
    contenders.push_back({std::string("  crc32 kernel ") + kernel.name, [kernel](const Buffer& d) {
                            return ~kernel.kernel(0xFFFFFFFF, d.data(), d.size());
                          }});
  }
  const std::size_t first_adler_kernel = contenders.size();
  for (const auto& kernel : adler_kernels) {
    contenders.push_back(
        {std::string("  adler32 kernel ") + kernel.name,
         [kernel](const Buffer& d) { return kernel.kernel(1, d.data(), d.size()); }});
  }

  std::vector<std::vector<double>> seconds(contenders.size());
  std::vector<std::uint32_t> results(contenders.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      results[i] = contenders[i].run(data);
      seconds[i].push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }

  // Every contender must have computed what zlib did.
  bool agree = true;
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    const bool is_crc = i < 2 || (i >= first_crc_kernel && i < first_adler_kernel);
    const std::uint32_t expected = is_crc ? results[1] : results[3];
    if (results[i] != expected) {
      std::fprintf(stderr, "%s computed %08X, zlib %08X\n", contenders[i].name.c_str(), results[i],
                   expected);
      agree = false;
    }
  }
  if (!agree) return 1;

  std::printf("256 MiB of random bytes, %d rounds, medians\n\n", rounds);
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    std::printf("%-32s %7.2f GB/s\n", contenders[i].name.c_str(),
                GigabytesPerSecond(Median(seconds[i])));
  }
  std::printf("\nratio ours / zlib (time; below 1 is faster)\n");
  std::printf("  CRC-32    %.3f\n", Median(seconds[0]) / Median(seconds[1]));
  std::printf("  Adler-32  %.3f\n", Median(seconds[2]) / Median(seconds[3]));
  return 0;
}
