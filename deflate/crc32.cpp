#include "deflate/crc32.h"

namespace kovlin {

void UpdateCrc32(std::uint32_t& crc, const void* buffer, std::int64_t count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  for (std::int64_t i = 0; i < count; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
}

}  // namespace kovlin
