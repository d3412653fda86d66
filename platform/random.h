// The process's pseudo-random generator. It is seeded once, on first use, from the operating
// system's entropy source, so two runs never produce the same sequence. Any thread may draw.
#pragma once

#include <cstdint>

namespace kovlin {

// A value from 0 to bound - 1 (bound > 0).
std::uint32_t RandomBelow(std::uint32_t bound);

// Restarts the sequence from a fixed seed, so that a run that draws can be repeated exactly
// (tests compare archives whose encryption headers hold random bytes).
void ReseedRandom(std::uint32_t seed);

}  // namespace kovlin
