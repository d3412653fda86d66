#include "archive/utils/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kovlin {
namespace {

struct MatchCase {
  const char* text;
  const char* pattern;
  bool expected;
};

TEST(WildcardMatch, FollowsEachStepOfTheRules) {
  const MatchCase cases[] = {
      // An empty text matches only an empty pattern.
      {"", "", true},
      {"", "*", false},
      {"", "*.*", false},
      {"", "?", false},
      // The whole patterns "*" and "*.*" match any other text, dot or not.
      {"README", "*", true},
      {"README", "*.*", true},
      {"A.B", "*.*", true},
      {".", "*.*", true},
      // An empty pattern matches no non-empty text.
      {"A", "", false},
      // Literal characters, exactly.
      {"ABC", "ABC", true},
      {"ABC", "ABD", false},
      {"ABC", "AB", false},
      {"AB", "ABC", false},
      {"abc", "ABC", false},
      // "?" takes exactly one character and never an empty position.
      {"ABC", "A?C", true},
      {"ABC", "???", true},
      {"AB", "AB?", false},
      {"A", "??", false},
      {"A", "*?", true},
      // "*" takes any run, also an empty one; a dot is an ordinary character.
      {"AB", "A*B", true},
      {"AXYB", "A*B", true},
      {"AXYBC", "A*B", false},
      {"A", "A*", true},
      {"A", "A**", true},
      {"README", "A*.*", false},
      {"README", "R*.*", false},  // a*.* needs a dot
      {"README.TXT", "R*.*", true},
      {"R.", "R*.*", true},
      {"NAME", "*.TXT", false},
      {"A.TXT", "*.TXT", true},
      {"X.HTML", "*.HTM", false},
      {"X.", "*.", true},  // *. matches only texts that end in a dot
      {"X", "*.", false},
      {"X.Y", "*.", false},
      // Backtracking: an early choice for a star must be revisited.
      {"ABAB", "*AB", true},
      {"ABCABD", "*ABD", true},
      {"MISSISSIPPI", "M*ISS*PI", true},
      {"MISSISSIPPI", "M*ISS*PX", false},
      {"AB", "*A?B", false},
      {"AAB", "*A?B", true},
      {"XAYB", "*A?B", true},
      {"XAYBZ", "*A*B?", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.expected)
        << "\"" << c.text << "\" against \"" << c.pattern << "\"";
  }
}

TEST(WildcardMatch, QuestionMarkTakesOneWholeCharacter) {
  const MatchCase cases[] = {
      {"\xC5\x9F.TXT", "?.TXT", true},   // "ş": two bytes, one character
      {"\xC5\x9E\xC5\x9E", "?", false},  // "ŞŞ"
      {"A\xC5\x9F"
       "B",
       "A?B", true},
      {"A\xE2\x82\xAC"
       "B",
       "A?B", true},                    // "€": three bytes
      {"\xF0\x9F\x98\x80", "?", true},  // four bytes
      {"\xC5\x9F\xC5\x9F.TXT", "*?.TXT", true},
      {"\xC5\x9F", "\xC5\x9F", true},
      {"\xC5", "?", true},  // a stray lead byte is one character
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
  }
}

// The rules read as a recursion, written out literally with positions counted from 1.
bool ReferenceLoop(const std::string& s, const std::string& p, std::size_t i, std::size_t j) {
  for (;;) {
    if (i > s.size() && j > p.size()) return true;
    if (j > p.size()) return false;
    if (p[j - 1] == '*') {
      if (j == p.size()) return true;
      for (std::size_t k = i; k <= s.size() + 1; ++k) {
        if (ReferenceLoop(s, p, k, j + 1)) return true;
      }
      return false;
    }
    if (i > s.size()) return false;
    if (p[j - 1] != '?' && p[j - 1] != s[i - 1]) return false;
    ++i;
    ++j;
  }
}

bool Reference(const std::string& s, const std::string& p) {
  if (s.empty()) return p.empty();
  if (p == "*.*" || p == "*") return true;
  if (p.empty()) return false;
  return ReferenceLoop(s, p, 1, 1);
}

// Every string over the alphabet up to the length, the empty one first.
std::vector<std::string> AllStrings(const std::string& alphabet, std::size_t max_length) {
  std::vector<std::string> result{""};
  for (std::size_t begin = 0, length = 1; length <= max_length; ++length) {
    const std::size_t end = result.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (char c : alphabet) result.push_back(result[i] + c);
    }
    begin = end;
  }
  return result;
}

TEST(WildcardMatch, AgreesWithTheRecursionOnEverySmallCase) {
  const std::vector<std::string> texts = AllStrings("AB.", 5);
  const std::vector<std::string> patterns = AllStrings("AB.*?", 4);
  int mismatches = 0;
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      if (WildcardMatch(text, pattern) != Reference(text, pattern) && ++mismatches <= 10)
        ADD_FAILURE() << "\"" << text << "\" against \"" << pattern << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(WildcardMatch, HostilePatternsFinishWithoutDeepRecursion) {
  const std::string many_a(10000, 'A');
  // Each star could split the rest in thousands of ways: a naive recursion never ends.
  std::string stars_and_a;
  for (int i = 0; i < 1000; ++i) stars_and_a += "*A";
  EXPECT_FALSE(WildcardMatch(many_a, stars_and_a + "*B"));
  EXPECT_TRUE(WildcardMatch(many_a + "B", stars_and_a + "*B"));
  // One star followed by a long literal: every retry compares far.
  EXPECT_FALSE(WildcardMatch(many_a, "*" + std::string(1000, 'A') + "B"));
  // A hundred thousand stars would be as many nested calls in a recursion.
  const std::string stars(100000, '*');
  EXPECT_FALSE(WildcardMatch(std::string(100000, 'A'), stars + "B"));
  EXPECT_TRUE(WildcardMatch(std::string(100000, 'A'), stars + "A"));
}

TEST(FileMaskMatch, MatchesFolderAndNameParts) {
  const MatchCase cases[] = {
      {"sub\\a.txt", "sub\\*.txt", true},
      {"a.txt", "sub\\*.txt", false},
      {"other\\a.txt", "sub\\*.txt", false},
      {"x\\sub\\a.txt", "sub\\*.txt", false},
      {"x\\sub\\a.txt", "*\\sub\\*.txt", true},
      {"sub\\a.txt", "*.txt", true},  // a mask without folders ignores them
      {"a\\b\\c.TXT", "*.txt", true},
      {"SUB\\A.TXT", "sub\\*.txt", true},  // a-z ignore case
      {"sub/a.txt", "sub\\*.txt", true},   // either separator
      {"sub\\a.txt", "sub/*.txt", true},
      {"a.txt", "*.*", true},
      {"readme", "*.*", true},
      {"sub\\readme", "*.*", true},
      {"sub\\", "*.*", false},  // no name to match
      {"\\a.txt", "*\\*.txt", true},
      {"a.txt", "*\\*.txt", false},
      {"\xC5\x9E.TXT", "\xC5\x9F.txt", false},  // only a-z are folded
      {"\xC5\x9F.TXT", "\xC5\x9F.txt", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(FileMaskMatch(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
  }
}

TEST(AsciiUpperCase, FoldsOnlyAToZ) {
  EXPECT_EQ(AsciiUpperCase("abz-AZ_09\xC5\x9F"), "ABZ-AZ_09\xC5\x9F");
  EXPECT_TRUE(HasWildcard("a*"));
  EXPECT_TRUE(HasWildcard("a?"));
  EXPECT_FALSE(HasWildcard("a.txt"));
}

TEST(SplitMaskList, TrimsBlanksAndLeavesOutEmptyParts) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(SplitMaskList(""), Parts{});
  EXPECT_EQ(SplitMaskList(";; \t;"), Parts{});
  EXPECT_EQ(SplitMaskList("*.zip;  *.rar; "), (Parts{"*.zip", "*.rar"}));
  EXPECT_EQ(SplitMaskList("\ta b.txt\r\n;c"), (Parts{"a b.txt", "c"}));
  EXPECT_EQ(SplitMaskList("*.*"), Parts{"*.*"});
}

}  // namespace
}  // namespace kovlin
