/*
 * Checks the length and distance translator against fixed boundary values, against the base tables
 * for every value in range, and against its error messages for values out of range. The first two
 * tests cover the same ranges from two sides, so a fault in the translator's own tables and a
 * fault in how it searches them are both caught.
 */
#include "deflate/translator.h"

#include <gtest/gtest.h>

#include "deflate/deflate_constants.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

// Values beyond the usual deflate ranges are part of the contract: lengths 259 to 65536 stay on
// symbol 285, distances 32769 to 49152 give code 30, and 49153 to 65536 give code 31.
TEST(TAbDfTranslator, BoundaryValues) {
  const TAbDfTranslator& t = SymbolTranslator;
  EXPECT_EQ(t.TranslateLength(3), 257);
  EXPECT_EQ(t.TranslateLength(11), 265);
  EXPECT_EQ(t.TranslateLength(12), 265);
  EXPECT_EQ(t.TranslateLength(227), 284);
  EXPECT_EQ(t.TranslateLength(257), 284);
  EXPECT_EQ(t.TranslateLength(258), 285);
  EXPECT_EQ(t.TranslateLength(259), 285);
  EXPECT_EQ(t.TranslateLength(65536), 285);
  EXPECT_EQ(t.TranslateDistance(1), 0);
  EXPECT_EQ(t.TranslateDistance(256), 15);
  EXPECT_EQ(t.TranslateDistance(257), 16);
  EXPECT_EQ(t.TranslateDistance(32768), 29);
  EXPECT_EQ(t.TranslateDistance(32769), 30);
  EXPECT_EQ(t.TranslateDistance(49152), 30);
  EXPECT_EQ(t.TranslateDistance(49153), 31);
  EXPECT_EQ(t.TranslateDistance(65536), 31);
}

// Every length and distance against the base tables: the symbol whose base is the largest not
// above the value.
TEST(TAbDfTranslator, AgreesWithTheBaseTablesEverywhere) {
  // Lengths rise, so the symbol only ever moves forward; the walk stops at index 27 of
  // kLengthBase, which is symbol 284.
  int symbol = 0;
  for (int length = 3; length <= 258; ++length) {
    while (symbol + 1 < 28 && kLengthBase[static_cast<std::size_t>(symbol + 1)] <= length) ++symbol;
    // Length 258 is checked as 285 on its own, since the base-table walk above can reach at most
    // 284.
    const int expected = length == 258 ? 285 : 257 + symbol;
    ASSERT_EQ(SymbolTranslator.TranslateLength(length), expected) << length;
  }
  // The walk runs over all 32 entries of kDistanceBase, so codes 30 and 31 up to distance 65536
  // are checked as well.
  int code = 0;
  for (int distance = 1; distance <= 65536; ++distance) {
    while (code + 1 < 32 &&
           static_cast<int>(kDistanceBase[static_cast<std::size_t>(code + 1)]) <= distance)
      ++code;
    ASSERT_EQ(SymbolTranslator.TranslateDistance(distance), code) << distance;
  }
}

TEST(TAbDfTranslator, Preconditions) {
  // Passes only when the call throws AssertionFailure with exactly this text; a call that returns
  // is recorded as a failure, and any other exception type escapes the test.
  const auto expect_failure = [](auto call, const char* message) {
    try {
      call();
      ADD_FAILURE() << "no failure: " << message;
    } catch (const AssertionFailure& failure) {
      EXPECT_STREQ(failure.what(), message);
    }
  };
  // One value below the range, a negative one and one just past 65536.
  for (const int distance : {0, -1, 65537})
    expect_failure([&] { SymbolTranslator.TranslateDistance(distance); },
                   "TAbDfTranslator.Translate: distance should be 1..65536");
  for (const int length : {2, 0, 65537})
    expect_failure([&] { SymbolTranslator.TranslateLength(length); },
                   "TAbDfTranslator.Translate: length should be 3..65536");
}

}  // namespace
}  // namespace kovlin
