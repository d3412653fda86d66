// How many threads a thread setting means, for every pipeline of the engine (compressing a
// save's entries, decoding entries ahead of extraction).
#pragma once

namespace kovlin {

// The worker count for a thread setting: 0 means one per core.
int EffectiveThreadCount(int threads);

}  // namespace kovlin
