// CRC-32 (ISO 3309 / ITU-T V.42, reflected, polynomial 0xEDB88320).
#pragma once

#include <array>
#include <cstdint>

namespace kovlin {

// The reflected generator polynomial: bit 31 - d holds the coefficient of x^d.
inline constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320;

// kCrc32Table[b] is the register after one byte b has been shifted through a zero register.
inline constexpr std::array<std::uint32_t, 256> kCrc32Table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kCrc32Polynomial & (0u - (crc & 1u)));
    table[byte] = crc;
  }
  return table;
}();

// One byte, one table lookup: the definition every faster routine must agree with. The
// traditional ZIP encryption advances its keys with exactly this step.
constexpr std::uint32_t Crc32Step(std::uint32_t crc, std::uint8_t byte) {
  return kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Advances the running value over count bytes. No inversion on entry or exit: start from
// 0xFFFFFFFF and complement the final value. A count of 0 or less changes nothing.
void UpdateCrc32(std::uint32_t& crc, const void* buffer, std::int64_t count);

}  // namespace kovlin
