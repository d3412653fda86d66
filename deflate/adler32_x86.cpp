// Adler-32 with vector sums, for x86 processors with SSSE3 or AVX2.
//
// Over a block of W bytes x_1 .. x_W (W = the vector width) the two sums advance by
//   a += x_1 + ... + x_W
//   b += W a_before + W x_1 + (W - 1) x_2 + ... + 1 x_W.
// Both right-hand sums are vector instructions: PSADBW adds bytes in groups of eight, and PMADDUBSW
// then PMADDWD multiply the bytes by the weights W .. 1 and add neighbours into 32-bit lanes. The
// term W a_before is kept as a running sum of the a lanes before each block, multiplied by W once
// per chunk. The lanes are added up and reduced modulo 65521 once per chunk of at most
// kAdlerMaxChunk bytes; every lane holds part of the chunk's true (unreduced) sums, so the
// chunk's overflow bound covers each lane too.
//
// The kernels are compiled for their instruction sets with target attributes (not per-file
// flags), so no inline function shared with the rest of the program is ever compiled here with
// instructions the processor might lack.

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>

#include "deflate/adler32_kernels.h"

#define KOVLIN_TARGET_SSSE3 __attribute__((target("ssse3")))
#define KOVLIN_TARGET_AVX2 __attribute__((target("avx2")))

namespace kovlin {
namespace {

// PMADDUBSW multiplies unsigned bytes by signed bytes and adds neighbouring pairs with signed
// 16-bit saturation: the weights must fit in a signed byte and two weighted bytes in an int16.
constexpr int kMaxWeight = 32;
static_assert(kMaxWeight <= 127);
static_assert(255 * (kMaxWeight + kMaxWeight - 1) <= 32767);

// A chunk is a whole number of 32-byte blocks (two SSSE3 vectors, one AVX2 vector).
constexpr std::size_t kVectorChunk = kAdlerMaxChunk / 32 * 32;
static_assert(kVectorChunk <= kAdlerMaxChunk);

// Adds a whole chunk's vector sums to the scalar sums and reduces them.
struct ChunkSums {
  std::uint32_t byte_sum;          // x_1 + ... + x_n
  std::uint32_t weighted_sum;      // the per-block weighted sums
  std::uint32_t earlier_byte_sum;  // for every block, the byte sum of the chunk before it
};

inline void AddChunk(std::uint32_t& a, std::uint32_t& b, std::size_t n, const ChunkSums& sums) {
  b += static_cast<std::uint32_t>(n) * a + 32 * sums.earlier_byte_sum + sums.weighted_sum;
  a += sums.byte_sum;
  a %= kAdlerModulus;
  b %= kAdlerModulus;
}

KOVLIN_TARGET_SSSE3 inline std::uint32_t HorizontalSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));  // + the other 64-bit half
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));  // + the neighbouring 32-bit lane
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
}

KOVLIN_TARGET_AVX2 inline std::uint32_t HorizontalSum256(__m256i v) {
  const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return HorizontalSum(half);
}

}  // namespace

// 32 bytes a round as two 16-byte vectors, weighted 32 .. 17 and 16 .. 1.
KOVLIN_TARGET_SSSE3 std::uint32_t Adler32Ssse3(std::uint32_t adler, const std::uint8_t* p,
                                               std::size_t size) {
  std::uint32_t a = adler & 0xFFFF;
  std::uint32_t b = adler >> 16;
  if (size < 32) return Adler32Portable(adler, p, size);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i weights_high =
      _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i weights_low = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  while (size >= 32) {
    const std::size_t n = std::min(size, kVectorChunk) / 32 * 32;
    __m128i byte_sum = zero, weighted = zero, earlier = zero;
    for (const std::uint8_t* end = p + n; p != end; p += 32) {
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      earlier = _mm_add_epi32(earlier, byte_sum);
      byte_sum = _mm_add_epi32(byte_sum, _mm_sad_epu8(first, zero));
      byte_sum = _mm_add_epi32(byte_sum, _mm_sad_epu8(second, zero));
      weighted =
          _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(first, weights_high), ones));
      weighted =
          _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(second, weights_low), ones));
    }
    AddChunk(a, b, n, {HorizontalSum(byte_sum), HorizontalSum(weighted), HorizontalSum(earlier)});
    size -= n;
  }
  return Adler32Portable((b << 16) | a, p, size);
}

// 64 bytes a round as two 32-byte blocks, each weighted 32 .. 1.
KOVLIN_TARGET_AVX2 std::uint32_t Adler32Avx2(std::uint32_t adler, const std::uint8_t* p,
                                             std::size_t size) {
  std::uint32_t a = adler & 0xFFFF;
  std::uint32_t b = adler >> 16;
  if (size < 32) return Adler32Portable(adler, p, size);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i weights =
      _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                       13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  while (size >= 32) {
    const std::size_t n = std::min(size, kVectorChunk) / 32 * 32;
    __m256i byte_sum = zero, weighted = zero, earlier = zero;
    const std::uint8_t* end = p + n;
    for (; end - p >= 64; p += 64) {
      const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      // The second block sees the first block's bytes as earlier ones as well.
      const __m256i first_sum = _mm256_sad_epu8(first, zero);
      earlier = _mm256_add_epi32(earlier, _mm256_add_epi32(byte_sum, byte_sum));
      earlier = _mm256_add_epi32(earlier, first_sum);
      byte_sum = _mm256_add_epi32(byte_sum, first_sum);
      byte_sum = _mm256_add_epi32(byte_sum, _mm256_sad_epu8(second, zero));
      weighted =
          _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(first, weights), ones));
      weighted = _mm256_add_epi32(weighted,
                                  _mm256_madd_epi16(_mm256_maddubs_epi16(second, weights), ones));
    }
    if (p != end) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      earlier = _mm256_add_epi32(earlier, byte_sum);
      byte_sum = _mm256_add_epi32(byte_sum, _mm256_sad_epu8(block, zero));
      weighted =
          _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(block, weights), ones));
      p += 32;
    }
    AddChunk(a, b, n,
             {HorizontalSum256(byte_sum), HorizontalSum256(weighted), HorizontalSum256(earlier)});
    size -= n;
  }
  return Adler32Portable((b << 16) | a, p, size);
}

}  // namespace kovlin

#endif  // x86
