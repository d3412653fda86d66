/*
 * Computes CRC-32 in portable code with eight lookup tables built at compile time. It also lists
 * the kernels this processor can run and sends every UpdateCrc32 call to the last of them. That
 * kernel is chosen once, on the first call.
 */
#include "deflate/crc32.h"

#include <bit>
#include <cstring>

#include "deflate/cpu_features.h"
#include "deflate/crc32_kernels.h"

namespace kovlin {
namespace {

// Slicing by 8: kSliceTables[k][b] is the register after byte b followed by k zero bytes, so the
// eight bytes of a word can be looked up independently and combined with XOR.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Each table is the previous one advanced over one more zero byte, since Crc32Step(t, 0) is
// kCrc32Table[t & 0xFF] ^ (t >> 8).
constexpr SliceTables kSliceTables = [] {
  SliceTables tables{};
  tables[0] = kCrc32Table;
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t b = 0; b < 256; ++b) tables[k][b] = Crc32Step(tables[k - 1][b], 0);
  }
  return tables;
}();

// memcpy allows unaligned input. The swap on big-endian hosts puts the first byte in the low bits,
// as the reflected CRC expects.
std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

}  // namespace

std::uint32_t Crc32Portable(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  const auto& t = kSliceTables;
  for (; size >= 8; data += 8, size -= 8) {
    // XORing crc into the low 32 bits applies the register to the first four bytes. The first byte
    // has seven bytes after it, so it uses t[7].
    const std::uint64_t v = LoadLittleEndian64(data) ^ crc;
    crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
          t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
  }
  // The 0 to 7 bytes left over go one at a time.
  for (; size > 0; ++data, --size) crc = Crc32Step(crc, *data);
  return crc;
}

std::vector<Crc32Implementation> AvailableCrc32Implementations() {
  std::vector<Crc32Implementation> found = {{"portable", Crc32Portable}};
#if defined(__x86_64__) || defined(__i386__)
  const CpuFeatures& cpu = DetectedCpuFeatures();
  if (cpu.pclmul && cpu.sse41) found.push_back({"pclmul", Crc32Pclmul});
  if (cpu.vpclmulqdq && cpu.avx512) found.push_back({"vpclmul512", Crc32Vpclmul512});
#endif
  return found;
}

void UpdateCrc32(std::uint32_t& crc, const void* buffer, std::int64_t count) {
  // The portable entry is always present, so back() is never taken on an empty vector. Feature
  // detection runs on the first call, even when count is 0.
  static const Crc32Kernel kernel = AvailableCrc32Implementations().back().kernel;
  if (count <= 0) return;
  crc = kernel(crc, static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count));
}

}  // namespace kovlin
