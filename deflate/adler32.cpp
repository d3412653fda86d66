#include "deflate/adler32.h"

namespace kovlin {

void UpdateAdler32(std::uint32_t& adler, const void* buffer, std::int64_t count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
  for (std::int64_t i = 0; i < count; ++i) {
    a = (a + p[i]) % 65521;
    b = (b + a) % 65521;
  }
  adler = (b << 16) | a;
}

}  // namespace kovlin
