// CRC-32 by carry-less multiplication folding, for x86 processors with PCLMULQDQ.
//
// The idea: the CRC of a message M is M(x) * x^32 mod G(x). Instead of dividing bit by bit, keep
// a few 128-bit accumulators of message bits and "fold" each one forward over the data that
// follows: an accumulator X that stands D bits before its next block is replaced by
// X(x) * x^D mod G, computed as two 64 x 32-bit carry-less products, and XORed onto that block.
// Only at the end is the last 128 bits reduced to the 32-bit remainder (two more folds and a
// Barrett reduction). The folds are independent, so several accumulators keep the multiplier busy.
//
// Bit order. The CRC is reflected: the first byte's lowest bit is the message's highest power of x.
// Loaded little-endian, register bit k then holds the coefficient of x^(127 - k) of the 128-bit
// block, and the low 64-bit half is the block's high-degree half. PCLMULQDQ multiplies two such
// reflected 64-bit halves into a reflected 128-bit product that is one position off, i.e. it
// yields A * B * x. The constants below are stored as 33-bit reflected values (bit 32 - d holds
// x^d); as a 64-bit operand such a constant C stands for C(x) * x^31, which together with that
// extra x makes each product A(x) * C(x) * x^32. All derivations below count with that.
//
// The kernels are compiled for their instruction sets with target attributes (not per-file
// flags), so no inline function shared with the rest of the program is ever compiled here with
// instructions the processor might lack.

#if defined(__x86_64__) || defined(__i386__)

// g++ 12 warns about the deliberately undefined filler inside its own AVX-512 intrinsics (GCC bug
// 105593, fixed in 13); the pragma must come before the header to reach its lines.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "deflate/crc32.h"
#include "deflate/crc32_kernels.h"

#define KOVLIN_TARGET_PCLMUL __attribute__((target("pclmul,sse4.1")))
#define KOVLIN_TARGET_VPCLMUL512 \
  __attribute__((target("pclmul,sse4.1,avx2,avx512f,avx512bw,avx512vl,vpclmulqdq")))

namespace kovlin {
namespace {

// ---- Constants, derived at compile time from the generator ----------------------------------

// G(x) in plain order (bit d holds x^d): x^32 + x^26 + x^23 + x^22 + x^16 + x^12 + x^11 + x^10 +
// x^8 + x^7 + x^5 + x^4 + x^2 + x + 1.
constexpr std::uint64_t kGenerator = 0x1'04C1'1DB7;

// x^n mod G(x), plain order, degree < 32.
constexpr std::uint64_t XPowerModG(int n) {
  std::uint64_t remainder = 1;
  for (int i = 0; i < n; ++i) {
    remainder <<= 1;
    if (remainder >> 32) remainder ^= kGenerator;
  }
  return remainder;
}

// floor(x^64 / G(x)), plain order, degree 32: Barrett's stand-in for dividing by G.
constexpr std::uint64_t BarrettQuotient() {
  std::uint64_t quotient = 0;
  std::uint64_t window = std::uint64_t{1} << 32;  // bit 32 = the current leading power, x^(32+i)
  for (int i = 32; i >= 0; --i) {
    if (window >> 32) {
      quotient |= std::uint64_t{1} << i;
      window ^= kGenerator;
    }
    window <<= 1;
  }
  return quotient;
}

// A polynomial of degree <= 32 as a 33-bit reflected constant: bit 32 - d holds x^d.
constexpr std::uint64_t Reflect33(std::uint64_t plain) {
  std::uint64_t reflected = 0;
  for (int d = 0; d <= 32; ++d) {
    if ((plain >> d) & 1) reflected |= std::uint64_t{1} << (32 - d);
  }
  return reflected;
}

// Folding X = H * x^64 + L (H in the low register half) forward over D bits:
//   X * x^D = H * x^(64+D) + L * x^D, and a product with constant C comes out as A * C * x^32,
// so H is multiplied by x^(D+32) mod G and L by x^(D-32) mod G. Both products are below degree
// 31 + 63 + 32 = 126, so the result is again one 128-bit block. The pair is stored with the
// multiplier of H in the low half, as _mm_set_epi64x(high, low) wants it.
struct FoldConstants {
  std::uint64_t for_low_half;   // multiplies H
  std::uint64_t for_high_half;  // multiplies L
};
constexpr FoldConstants FoldAcross(int bits) {
  return {Reflect33(XPowerModG(bits + 32)), Reflect33(XPowerModG(bits - 32))};
}

constexpr FoldConstants kFold128 = FoldAcross(128);    // next 16-byte block
constexpr FoldConstants kFold512 = FoldAcross(512);    // 4 blocks ahead (64 bytes)
constexpr FoldConstants kFold2048 = FoldAcross(2048);  // 16 blocks ahead (4 x 64-byte vectors)

// Final reduction of X (128 bits) to X * x^32 mod G, in three steps:
//   128 -> 96 bits: H * x^96 mod G plus L moved up to the high-degree half, which is X * x^64,
//                   i.e. (X * x^32) * x^32 in 96 bits. x^96 is kFold128.for_high_half.
//   96 -> 64 bits:  the top 32 bits T moved on by x^64 (T * (x^64 mod G)) onto the rest.
//   64 -> 32 bits:  Barrett: q = floor(floor(U / x^32) * mu / x^32), remainder = U + q * G.
constexpr std::uint64_t kFold96To64 = Reflect33(XPowerModG(64));
constexpr std::uint64_t kBarrettQuotient = Reflect33(BarrettQuotient());
constexpr std::uint64_t kBarrettGenerator = Reflect33(kGenerator);

static_assert(BarrettQuotient() >> 32 == 1, "floor(x^64 / G) has degree 32");
// The reflected generator with its x^32 term is the table's polynomial shifted past one bit.
static_assert(kBarrettGenerator == (std::uint64_t{kCrc32Polynomial} << 1 | 1));
static_assert(kFold128.for_high_half == Reflect33(XPowerModG(96)));

// ---- 128-bit folding -------------------------------------------------------------------------

KOVLIN_TARGET_PCLMUL inline __m128i Constants(FoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.for_high_half),
                        static_cast<long long>(k.for_low_half));
}

KOVLIN_TARGET_PCLMUL inline __m128i Load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// X * x^D mod G, for the distance the constants were made for.
KOVLIN_TARGET_PCLMUL inline __m128i Fold(__m128i x, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x00),
                       _mm_clmulepi64_si128(x, constants, 0x11));
}

KOVLIN_TARGET_PCLMUL inline __m128i FoldOnto(__m128i x, __m128i constants, __m128i next) {
  return _mm_xor_si128(Fold(x, constants), next);
}

// The CRC register of the message whose last 128 bits (everything before already folded in) are x.
KOVLIN_TARGET_PCLMUL inline std::uint32_t Reduce128(__m128i x) {
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i fold128 = Constants(kFold128);
  // 128 -> 96: the low half times x^96 (constant in the high half of fold128), plus L * x^64.
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, fold128, 0x10), _mm_srli_si128(x, 8));
  // 96 -> 64: the top 32 bits (lowest register bits) times x^64, plus the rest moved up 32.
  const __m128i fold96 = _mm_set_epi64x(0, static_cast<long long>(kFold96To64));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), fold96, 0x00),
                    _mm_srli_si128(x, 4));
  // 64 -> 32: the low register half now holds U. First q * x^32 (the top 32 bits of
  // floor(U / x^32) * mu), then q * G, whose low 32 coefficients cancel U's above degree 31.
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrettQuotient),
                                         static_cast<long long>(kBarrettGenerator));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, q), 1));
}

// Folds the remaining whole 16-byte blocks onto x, reduces, and finishes the last bytes.
KOVLIN_TARGET_PCLMUL inline std::uint32_t Finish(__m128i x, const std::uint8_t* p,
                                                 std::size_t size) {
  const __m128i fold128 = Constants(kFold128);
  for (; size >= 16; p += 16, size -= 16) x = FoldOnto(x, fold128, Load128(p));
  return Crc32Portable(Reduce128(x), p, size);
}

}  // namespace

// Four accumulators, 64 bytes per round: PCLMULQDQ's latency is several cycles while a new one
// can start every cycle or two, so one accumulator alone would leave the multiplier mostly idle.
// Eight were no faster on Zen 5 (13 GB/s on a 16 KiB buffer either way).
KOVLIN_TARGET_PCLMUL std::uint32_t Crc32Pclmul(std::uint32_t crc, const std::uint8_t* p,
                                               std::size_t size) {
  if (size < 16) return Crc32Portable(crc, p, size);
  // The running register joins the first 32 message bits: (R * x^(8n) + M * x^32) mod G is the
  // CRC of M with R XORed onto its first four bytes.
  const __m128i initial = _mm_cvtsi32_si128(static_cast<int>(crc));
  if (size < 64) return Finish(_mm_xor_si128(Load128(p), initial), p + 16, size - 16);

  __m128i x0 = _mm_xor_si128(Load128(p), initial);
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  p += 64;
  size -= 64;
  const __m128i fold512 = Constants(kFold512);
  for (; size >= 64; p += 64, size -= 64) {
    x0 = FoldOnto(x0, fold512, Load128(p));
    x1 = FoldOnto(x1, fold512, Load128(p + 16));
    x2 = FoldOnto(x2, fold512, Load128(p + 32));
    x3 = FoldOnto(x3, fold512, Load128(p + 48));
  }
  const __m128i fold128 = Constants(kFold128);
  __m128i x = FoldOnto(x0, fold128, x1);
  x = FoldOnto(x, fold128, x2);
  x = FoldOnto(x, fold128, x3);
  return Finish(x, p, size);
}

namespace {

KOVLIN_TARGET_VPCLMUL512 inline __m512i Constants512(FoldConstants k) {
  return _mm512_broadcast_i32x4(Constants(k));
}

KOVLIN_TARGET_VPCLMUL512 inline __m512i Load512(const std::uint8_t* p) {
  return _mm512_loadu_si512(p);
}

// The four 128-bit lanes folded independently, then XORed onto next (0x96: a ^ b ^ c).
KOVLIN_TARGET_VPCLMUL512 inline __m512i FoldOnto512(__m512i x, __m512i constants, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, constants, 0x00),
                                   _mm512_clmulepi64_epi128(x, constants, 0x11), next, 0x96);
}

}  // namespace

// The same scheme four times as wide: four 512-bit accumulators, 256 bytes per round, each
// 128-bit lane folded 2048 bits ahead. Below 256 bytes the 128-bit kernel is as fast.
KOVLIN_TARGET_VPCLMUL512 std::uint32_t Crc32Vpclmul512(std::uint32_t crc, const std::uint8_t* p,
                                                       std::size_t size) {
  // A 64-byte load that straddles two cache lines costs two: on a 256 MiB buffer starting 16 bytes
  // past a line, aligning first raised the speed from 25 to 31 GB/s (memory bound, AMD Zen 5).
  // The head goes through the 128-bit kernel; below kAlignAbove it is not worth the detour.
  constexpr std::size_t kAlignAbove = 1024;
  if (const std::size_t head = -reinterpret_cast<std::uintptr_t>(p) & 63;
      head != 0 && size >= kAlignAbove) {
    crc = Crc32Pclmul(crc, p, head);
    p += head;
    size -= head;
  }
  if (size < 256) return Crc32Pclmul(crc, p, size);
  const __m512i initial = _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc)));
  __m512i z0 = _mm512_xor_si512(Load512(p), initial);
  __m512i z1 = Load512(p + 64);
  __m512i z2 = Load512(p + 128);
  __m512i z3 = Load512(p + 192);
  p += 256;
  size -= 256;
  const __m512i fold2048 = Constants512(kFold2048);
  for (; size >= 256; p += 256, size -= 256) {
    z0 = FoldOnto512(z0, fold2048, Load512(p));
    z1 = FoldOnto512(z1, fold2048, Load512(p + 64));
    z2 = FoldOnto512(z2, fold2048, Load512(p + 128));
    z3 = FoldOnto512(z3, fold2048, Load512(p + 192));
  }
  const __m512i fold512 = Constants512(kFold512);
  __m512i z = FoldOnto512(z0, fold512, z1);
  z = FoldOnto512(z, fold512, z2);
  z = FoldOnto512(z, fold512, z3);
  for (; size >= 64; p += 64, size -= 64) z = FoldOnto512(z, fold512, Load512(p));

  // The four lanes hold consecutive 16-byte blocks: fold them into one.
  const __m128i fold128 = Constants(kFold128);
  __m128i x = FoldOnto(_mm512_extracti32x4_epi32(z, 0), fold128, _mm512_extracti32x4_epi32(z, 1));
  x = FoldOnto(x, fold128, _mm512_extracti32x4_epi32(z, 2));
  x = FoldOnto(x, fold128, _mm512_extracti32x4_epi32(z, 3));
  return Finish(x, p, size);
}

}  // namespace kovlin

#endif  // x86
