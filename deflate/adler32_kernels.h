// The interchangeable Adler-32 routines behind UpdateAdler32. Each takes and returns the running
// value as UpdateAdler32 does and gives the same result for every input and starting value; they
// differ only in speed. Tests and the benchmark reach every one the processor can run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovlin {

// The largest prime below 2^16.
inline constexpr std::uint32_t kAdlerModulus = 65521;

// The most bytes whose sums fit in 32 bits before they must be reduced. From halves a0, b0 of at
// most 0xFFFF (any starting value, reduced or not) n bytes of at most 255 give
//   a = a0 + (sum of bytes)                 <= 0xFFFF + 255 n
//   b = b0 + n a0 + (sum of (n - i + 1) x_i) <= (n + 1) 0xFFFF + 255 n (n + 1) / 2,
// and 5552 is the largest n that keeps b within 2^32 - 1. Reducing after every 2048 bytes, or
// after every 5552, gives the same values: only the moment of taking the remainder differs.
inline constexpr std::size_t kAdlerMaxChunk = 5552;

constexpr std::uint64_t AdlerMaxSumOfSums(std::uint64_t n) {
  return (n + 1) * 0xFFFF + 255 * n * (n + 1) / 2;
}
static_assert(AdlerMaxSumOfSums(kAdlerMaxChunk) <= UINT32_MAX);
static_assert(AdlerMaxSumOfSums(kAdlerMaxChunk + 1) > UINT32_MAX);

using Adler32Kernel = std::uint32_t (*)(std::uint32_t adler, const std::uint8_t* data,
                                        std::size_t size);

struct Adler32Implementation {
  const char* name;
  Adler32Kernel kernel;
};

// Every implementation this processor can run: the portable one first, the fastest last.
std::vector<Adler32Implementation> AvailableAdler32Implementations();

// Byte by byte with one reduction per chunk; any processor, and the short tails of the others.
// A size of 0 returns the value unchanged, even when its halves are not reduced.
std::uint32_t Adler32Portable(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

#if defined(__x86_64__) || defined(__i386__)
std::uint32_t Adler32Ssse3(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
std::uint32_t Adler32Avx2(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
#endif

}  // namespace kovlin
