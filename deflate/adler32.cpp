/*
 * Computes Adler-32 byte by byte in 32-bit sums, and picks the kernel UpdateAdler32 uses. Sums are
 * reduced once per chunk of at most kAdlerMaxChunk bytes, the largest count whose sum of sums
 * still fits.
 */
#include "deflate/adler32.h"

#include <algorithm>

#include "deflate/adler32_kernels.h"
#include "deflate/cpu_features.h"

namespace kovlin {

std::uint32_t Adler32Portable(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return adler;
  std::uint32_t a = adler & 0xFFFF;
  std::uint32_t b = adler >> 16;
  while (size > 0) {
    std::size_t n = std::min(size, kAdlerMaxChunk);
    size -= n;
    // Four bytes a round: the two running sums are one long dependency chain either way, but
    // fewer loop tests leave more room for it.
    for (; n >= 4; n -= 4, data += 4) {
      a += data[0];
      b += a;
      a += data[1];
      b += a;
      a += data[2];
      b += a;
      a += data[3];
      b += a;
    }
    for (; n > 0; --n, ++data) {
      a += *data;
      b += a;
    }
    // Reducing here, before the next chunk, keeps both halves small enough for that chunk's
    // overflow bound.
    a %= kAdlerModulus;
    b %= kAdlerModulus;
  }
  return (b << 16) | a;
}

std::vector<Adler32Implementation> AvailableAdler32Implementations() {
  std::vector<Adler32Implementation> found = {{"portable", Adler32Portable}};
#if defined(__x86_64__) || defined(__i386__)
  const CpuFeatures& cpu = DetectedCpuFeatures();
  if (cpu.ssse3) found.push_back({"ssse3", Adler32Ssse3});
  if (cpu.avx2) found.push_back({"avx2", Adler32Avx2});
#endif
  return found;
}

void UpdateAdler32(std::uint32_t& adler, const void* buffer, std::int64_t count) {
  // Chosen on the first call only and reused after; the last entry is the fastest available
  // kernel.
  static const Adler32Kernel kernel = AvailableAdler32Implementations().back().kernel;
  if (count <= 0) return;
  adler = kernel(adler, static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count));
}

}  // namespace kovlin
