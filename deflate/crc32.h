// CRC-32 (ISO 3309 / ITU-T V.42, reflected, polynomial 0xEDB88320).
#pragma once

#include <cstdint>

namespace kovlin {

// Advances the running value over count bytes. No inversion on entry or exit: start from
// 0xFFFFFFFF and complement the final value. A count of 0 or less changes nothing.
void UpdateCrc32(std::uint32_t& crc, const void* buffer, std::int64_t count);

}  // namespace kovlin
