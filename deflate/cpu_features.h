// What the processor we run on can do, asked once and cached. The checksum routines and the inflate
// decoder's fast loop use it to pick their kernel; everything else of the engine is plain portable
// code.
#pragma once

namespace kovlin {

struct CpuFeatures {
  bool ssse3 = false;
  bool sse41 = false;
  bool pclmul = false;      // PCLMULQDQ on 128-bit registers
  bool avx2 = false;        // also means the system saves the 256-bit registers
  bool avx512 = false;      // AVX-512 F, BW and VL, and the system saves the 512-bit registers
  bool vpclmulqdq = false;  // PCLMULQDQ on 256/512-bit registers
  bool bmi2 = false;        // shifts and masks by a count in any register (SHRX, SHLX, BZHI)
};

// All false on processors other than x86.
const CpuFeatures& DetectedCpuFeatures();

}  // namespace kovlin
