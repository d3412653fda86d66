// The process's pseudo-random generator. It is seeded once, on first use, from the operating
// system's entropy source, so two runs never produce the same sequence.
#pragma once

#include <cstdint>

namespace kovlin {

// A value from 0 to bound - 1 (bound > 0).
std::uint32_t RandomBelow(std::uint32_t bound);

}  // namespace kovlin
