/*
 * Positive settings pass unchanged; zero or less becomes the core count, never below one.
 */
#include "archive/thread_count.h"

#include <algorithm>
#include <thread>

namespace kovlin {

int EffectiveThreadCount(int threads) {
  if (threads > 0) return threads;
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

}  // namespace kovlin
