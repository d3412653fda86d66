// Adler-32 (RFC 1950).
#pragma once

#include <cstdint>

namespace kovlin {

// Advances the running value (low 16 bits: byte sum; high 16 bits: sum of sums) over count bytes.
// Start from 1; the final value needs no further step. A count of 0 or less changes nothing.
void UpdateAdler32(std::uint32_t& adler, const void* buffer, std::int64_t count);

}  // namespace kovlin
