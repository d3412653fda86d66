#include "platform/random.h"

#include <random>

namespace kovlin {
namespace {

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
  return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(Generator());
}

}  // namespace kovlin
