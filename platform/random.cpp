#include "platform/random.h"

#include <mutex>
#include <random>

namespace kovlin {
namespace {

std::mutex& GeneratorLock() {
  static std::mutex lock;
  return lock;
}

// Callers hold GeneratorLock().
std::mt19937& Generator() {
  static std::mt19937 generator = [] {
    std::random_device entropy;  // getrandom(2) on Linux
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy(),
                       entropy(), entropy(), entropy(), entropy()};
    return std::mt19937(seed);
  }();
  return generator;
}

}  // namespace

std::uint32_t RandomBelow(std::uint32_t bound) {
  // Worker threads of a save draw too (names of temporary files).
  std::lock_guard<std::mutex> hold(GeneratorLock());
  return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(Generator());
}

void ReseedRandom(std::uint32_t seed) {
  std::lock_guard<std::mutex> hold(GeneratorLock());
  Generator().seed(seed);
}

}  // namespace kovlin
