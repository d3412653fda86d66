/*
 * Checks that PercentOf(total, done) truncates done's share of total. It gives 0 for a zero or
 * negative total or a negative done, and caps the result at 100.
 */
#include "archive/utils/percent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kovlin {
namespace {

TEST(PercentOf, TruncatesAndStaysWithinZeroToHundred) {
  // At kMax - 1 of kMax the result is 99, not 100, so truncation holds where done * 100 cannot be
  // formed.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t total, done;
    int expected;
  } cases[] = {
      {0, 5, 0},
      {-1, 0, 0},
      {3, 3, 100},
      {3, 4, 100},
      {3, 1, 33},
      {3, 2, 66},
      {200, 1, 0},
      {200, 199, 99},
      {10, -1, 0},
      {kMax, kMax - 1, 99},  // done * 100 would overflow 64 bits
      {kMax, kMax / 2, 49},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentOf(c.total, c.done), c.expected) << c.done << " of " << c.total;
  }
}

}  // namespace
}  // namespace kovlin
