#include "archive/utils/wildcard.h"

#include <algorithm>

namespace kovlin {
namespace {

// The byte length of the character at text[i]: a UTF-8 lead byte with the continuation bytes
// that follow it, else the one byte.
std::size_t CharLength(std::string_view text, std::size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  const std::size_t expected = lead < 0xC0   ? 1
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF8 ? 4
                                             : 1;
  std::size_t length = 1;
  while (length < expected && i + length < text.size() &&
         (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
    ++length;
  return length;
}

// The match proper, without the whole-pattern special cases. Read as a recursion, "*" tries
// every split of the rest of the text, which is exponential in the number of stars. It is
// enough to retry only from the most recent star: whatever an earlier star would absorb
// beyond its current share, the later star can absorb as well, so giving up on the later star
// means no match at all. That makes the loop O(length(text) x length(pattern)) with no
// recursion, and its answers are those of the recursion.
bool MatchFrom(std::string_view text, std::string_view pattern) {
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t star = std::string_view::npos;  // pattern index of the last star met
  std::size_t resume = 0;                     // text index that star's share ends at
  for (;;) {
    if (j < pattern.size() && pattern[j] == '*') {
      if (j + 1 == pattern.size()) return true;  // a final star takes any rest
      star = j;
      resume = i;
      ++j;
      continue;
    }
    if (i == text.size() && j == pattern.size()) return true;
    if (i < text.size() && j < pattern.size()) {
      if (pattern[j] == '?') {
        i += CharLength(text, i);
        ++j;
        continue;
      }
      if (pattern[j] == text[i]) {
        ++i;
        ++j;
        continue;
      }
    }
    // Mismatch, or one side used up: let the last star take one more character.
    if (star == std::string_view::npos || resume >= text.size()) return false;
    resume += CharLength(text, resume);
    i = resume;
    j = star + 1;
  }
}

std::string WithBackslashes(std::string_view text) {
  std::string result = AsciiUpperCase(text);
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

}  // namespace

bool WildcardMatch(std::string_view text, std::string_view pattern) {
  if (text.empty()) return pattern.empty();
  if (pattern == "*" || pattern == "*.*") return true;
  if (pattern.empty()) return false;
  return MatchFrom(text, pattern);
}

bool FileMaskMatch(std::string_view name, std::string_view mask) {
  const std::string upper_name = WithBackslashes(name);
  const std::string upper_mask = WithBackslashes(mask);
  const std::size_t name_split = upper_name.rfind('\\');
  const std::size_t mask_split = upper_mask.rfind('\\');
  const std::size_t name_start = name_split == std::string::npos ? 0 : name_split + 1;
  if (mask_split != std::string::npos) {
    // Both folder parts keep their final separator.
    const std::string_view name_folder(upper_name.data(), name_start);
    const std::string_view mask_folder(upper_mask.data(), mask_split + 1);
    if (!WildcardMatch(name_folder, mask_folder)) return false;
  }
  const std::size_t mask_start = mask_split == std::string::npos ? 0 : mask_split + 1;
  return WildcardMatch(std::string_view(upper_name).substr(name_start),
                       std::string_view(upper_mask).substr(mask_start));
}

std::vector<std::string_view> SplitMaskList(std::string_view masks) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(masks.find(';', start), masks.size());
    std::size_t first = start;
    std::size_t last = end;
    while (first < last && static_cast<unsigned char>(masks[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(masks[last - 1]) <= ' ') --last;
    if (first < last) parts.push_back(masks.substr(first, last - first));
    if (end == masks.size()) return parts;
    start = end + 1;
  }
}

std::string AsciiUpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace kovlin
