/*
 * Computes a text's CRC-32 by starting at all ones, feeding every byte to UpdateCrc32 and
 * complementing the result.
 */
#include "archive/utils/text_crc.h"

#include "deflate/crc32.h"

namespace kovlin {

std::uint32_t Crc32OfText(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, text.data(), static_cast<std::int64_t>(text.size()));
  return ~crc;
}

}  // namespace kovlin
