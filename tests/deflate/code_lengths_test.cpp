/*
 * Tests GenerateCodeLengths, which turns symbol weights into Huffman code lengths no longer than a
 * given maximum. A wrapper pads the output with sentinels and starts writing at index 1, so any
 * write outside the weights' range shows up. Fixed cases pin down small codes, how ties are
 * ordered and the exact messages of each precondition. A random test checks that every result is
 * complete, by its Kraft sum, and optimal, against a cost computed independently by OptimalCost.
 */
#include "deflate/code_lengths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

using Weights = std::vector<std::uint32_t>;

// One -1 sentinel sits on each side; with start index 1, weights[i] lands in lengths[i + 1], and
// only the middle slice is returned.
std::vector<int> Lengths(int max_code_length, const Weights& weights) {
  std::vector<int> lengths(weights.size() + 2, -1);
  GenerateCodeLengths(max_code_length, weights, lengths, 1, nullptr);
  EXPECT_EQ(lengths.front(), -1) << "wrote before the start index";
  EXPECT_EQ(lengths.back(), -1) << "wrote past the weights";
  return std::vector<int>(lengths.begin() + 1, lengths.end() - 1);
}

TEST(GenerateCodeLengths, SmallCases) {
  EXPECT_EQ(Lengths(15, {1, 1, 10}), (std::vector<int>{2, 2, 1}));
  // With no nonzero weight, the first symbol still gets a one-bit code; a single used symbol
  // likewise gets length 1.
  EXPECT_EQ(Lengths(15, {0, 0, 0, 0}), (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(Lengths(15, {0, 0, 7, 0}), (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ(Lengths(15, {0, 5, 0, 5}), (std::vector<int>{0, 1, 0, 1}));
  // The length limit bends the optimal 1, 2, 3, 4, 4 into a flatter code.
  EXPECT_EQ(Lengths(15, {16, 8, 4, 2, 2}), (std::vector<int>{1, 2, 3, 4, 4}));
  // At limit 3 the cost rises from 16 + 16 + 12 + 8 + 8 = 60 to 16 + 3 × (8 + 4 + 2 + 2) = 64,
  // while the Kraft sum stays 1/2 + 4/8 = 1.
  EXPECT_EQ(Lengths(3, {16, 8, 4, 2, 2}), (std::vector<int>{1, 3, 3, 3, 3}));
}

// Equal weights keep the order the quicksort leaves them in, and that order decides who gets
// the longer codes: a stable sort would give 2, 2, 1 here.
TEST(GenerateCodeLengths, EqualWeightsAreOrderedByTheQuicksort) {
  EXPECT_EQ(Lengths(15, {1, 1, 1}), (std::vector<int>{1, 2, 2}));
  // Thirteen fours and six fives give 13/16 + 6/32 = 1, a complete code within length 7.
  const std::vector<int> nineteen = Lengths(7, Weights(19, 5));
  EXPECT_EQ(nineteen, (std::vector<int>{4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 4, 4, 4, 5, 4}));
  EXPECT_EQ(std::count(nineteen.begin(), nineteen.end(), 4), 13);
  EXPECT_EQ(Lengths(4, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}),
            (std::vector<int>{4, 4, 4, 4, 3, 3, 4, 3, 3, 4, 3}));
}

TEST(GenerateCodeLengths, Preconditions) {
  // 300 entries leave room for the largest accepted array of 286 weights; the thrown message must
  // match exactly.
  const auto expect_failure = [](int max_code_length, const Weights& weights, const char* message) {
    std::vector<int> lengths(300);
    try {
      GenerateCodeLengths(max_code_length, weights, lengths, 0, nullptr);
      ADD_FAILURE() << "no failure: " << message;
    } catch (const AssertionFailure& failure) {
      EXPECT_STREQ(failure.what(), message);
    }
  };
  expect_failure(0, {1, 2},
                 "GenerateCodeLengths: the maximum code length should be in the range 1..15");
  expect_failure(16, {1, 2},
                 "GenerateCodeLengths: the maximum code length should be in the range 1..15");
  expect_failure(15, {}, "GenerateCodeLengths: the weight array must have 1..286 elements");
  expect_failure(15, Weights(287, 1),
                 "GenerateCodeLengths: the weight array must have 1..286 elements");
  // At limit 4, fifteen equal weights still get lengths, while sixteen make the routine report
  // failure.
  expect_failure(4, Weights(16, 1),
                 "GenerateCodeLengths: the package-merge algorithm should always be feasible");
  EXPECT_EQ(Lengths(4, Weights(15, 1)).size(), 15u);
}

// The cost of an optimal length-limited code from the weights alone: the sum of the 2n - 2
// lightest items after L - 1 rounds of packaging and merging. How equal weights are ordered does
// not change it.
std::uint64_t OptimalCost(int max_code_length, const Weights& weights) {
  // Zero weights are dropped; a lone leaf costs its own weight, as one symbol with a one-bit code.
  std::vector<std::uint64_t> leaves;
  for (const std::uint32_t weight : weights)
    if (weight != 0) leaves.push_back(weight);
  std::sort(leaves.begin(), leaves.end());
  if (leaves.size() < 2) return leaves.empty() ? 0 : leaves[0];
  std::vector<std::uint64_t> list = leaves;
  for (int round = 1; round < max_code_length; ++round) {
    std::vector<std::uint64_t> packages;
    // Neighbours in the sorted list are paired into packages, and an odd last item is dropped. For
    // {1, 1, 10} the list becomes 1, 1, 2, 10, and its first four items sum to 14, the cost of
    // lengths 2, 2, 1.
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) packages.push_back(list[i] + list[i + 1]);
    list.clear();
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(),
               std::back_inserter(list));
  }
  std::uint64_t cost = 0;
  for (std::size_t i = 0; i < 2 * leaves.size() - 2; ++i) cost += list[i];
  return cost;
}

TEST(GenerateCodeLengths, RandomWeightsGiveCompleteOptimalCodesWithinTheLimit) {
  std::mt19937 random(2);
  for (int round = 0; round < 200; ++round) {
    const int max_code_length = round % 3 == 0 ? 7 : 15;
    // The counts and limits keep to the preconditions: at most 19 weights at limit 7, at most 286
    // at limit 15.
    const std::size_t count = 1 + random() % (max_code_length == 7 ? 19 : 286);
    Weights weights(count);
    for (auto& weight : weights) {
      const std::uint32_t r = random();
      // Skewed, with zeros and many ties, like symbol counts.
      weight = r % 4 == 0 ? 0 : (r >> 2) % (1u << ((r >> 12) % 16));
    }
    const std::vector<int> lengths = Lengths(max_code_length, weights);
    std::uint64_t cost = 0;
    double kraft = 0;
    int used = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // A length is zero exactly when its weight is zero, except that with all weights zero the
      // first symbol is given a code.
      ASSERT_EQ(
          lengths[i] == 0,
          weights[i] == 0 && !(i == 0 && *std::max_element(weights.begin(), weights.end()) == 0));
      ASSERT_LE(lengths[i], max_code_length);
      cost += std::uint64_t{weights[i]} * static_cast<std::uint64_t>(lengths[i]);
      if (lengths[i] > 0) {
        // Every term is a power of two no smaller than 2^-15, so the double sum is exact and can
        // be compared with 1.0 directly.
        kraft += 1.0 / static_cast<double>(1 << lengths[i]);
        ++used;
      }
    }
    // A single used code has length 1 and a Kraft sum of 1/2, so completeness and cost are checked
    // only from two codes up.
    if (used >= 2) {
      EXPECT_EQ(kraft, 1.0) << "round " << round;
      EXPECT_EQ(cost, OptimalCost(max_code_length, weights)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kovlin
