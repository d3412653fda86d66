#include "deflate/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdint>

namespace kovlin {
namespace {

#if defined(__x86_64__) || defined(__i386__)

// Our own cpuid reading rather than __builtin_cpu_supports: the fuzz build links clang 14 code
// against g++ 12's libgcc, whose feature bit layout for the newer extensions is not clang's.
CpuFeatures Detect() {
  CpuFeatures features;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
  features.ssse3 = (ecx & bit_SSSE3) != 0;
  features.sse41 = (ecx & bit_SSE4_1) != 0;
  features.pclmul = (ecx & bit_PCLMUL) != 0;

  // The wide registers are usable only when the system saves them on a task switch (XCR0).
  const bool has_avx = (ecx & bit_AVX) != 0;
  std::uint64_t xcr0 = 0;
  if ((ecx & bit_OSXSAVE) != 0) {
    std::uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    xcr0 = (std::uint64_t{high} << 32) | low;
  }
  constexpr std::uint64_t kYmmState = 0x6;   // SSE and AVX state
  constexpr std::uint64_t kZmmState = 0xE6;  // plus opmask, upper ZMM0-15, ZMM16-31
  const bool ymm_saved = has_avx && (xcr0 & kYmmState) == kYmmState;
  const bool zmm_saved = ymm_saved && (xcr0 & kZmmState) == kZmmState;

  if (__get_cpuid_max(0, nullptr) < 7) return features;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  features.avx2 = ymm_saved && (ebx & bit_AVX2) != 0;
  features.avx512 = zmm_saved && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0 &&
                    (ebx & bit_AVX512VL) != 0;
  features.vpclmulqdq = ymm_saved && (ecx & bit_VPCLMULQDQ) != 0;
  features.bmi2 = (ebx & bit_BMI2) != 0;
  return features;
}

#else

CpuFeatures Detect() { return {}; }

#endif

}  // namespace

const CpuFeatures& DetectedCpuFeatures() {
  static const CpuFeatures features = Detect();
  return features;
}

}  // namespace kovlin
