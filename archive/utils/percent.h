// Progress as a whole percentage.
#pragma once

#include <cstdint>

namespace kovlin {

// done * 100 / total, truncated: 0 when total <= 0 (or done < 0), 100 once done reaches total.
// Exact for every 64-bit value.
std::uint8_t PercentOf(std::int64_t total, std::int64_t done);

}  // namespace kovlin
