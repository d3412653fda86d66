// The interchangeable CRC-32 routines behind UpdateCrc32. Each takes and returns the running
// register exactly as UpdateCrc32 does (no inversion) and gives the same result for every input;
// they differ only in speed. Tests and the benchmark reach every one the processor can run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovlin {

using Crc32Kernel = std::uint32_t (*)(std::uint32_t crc, const std::uint8_t* data,
                                      std::size_t size);

struct Crc32Implementation {
  const char* name;
  Crc32Kernel kernel;
};

// Every implementation this processor can run: the portable one first, the fastest last.
std::vector<Crc32Implementation> AvailableCrc32Implementations();

// Eight table lookups per 8 bytes; any processor, and the short tails of the others.
std::uint32_t Crc32Portable(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

#if defined(__x86_64__) || defined(__i386__)
// Carry-less multiplication folding, 128-bit (PCLMULQDQ and SSE4.1).
std::uint32_t Crc32Pclmul(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
// The same folding on 512-bit registers (VPCLMULQDQ and AVX-512 F/BW/VL).
std::uint32_t Crc32Vpclmul512(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
#endif

}  // namespace kovlin
