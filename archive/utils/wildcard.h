// The engine's own wildcard matcher: "*" stands for any run of characters (also none), "?" for
// exactly one character; everything else, the dot included, stands for itself. Matching is
// exact: callers that want case-insensitive matching upper-case both sides first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovlin {

// Whether the whole text matches the whole pattern. An empty text matches only an empty pattern;
// the patterns "*" and "*.*" match every other text, with or without a dot. A character is a
// UTF-8 sequence, so "?" matches "ş" as it matched the one-byte letter of a Windows code page.
// Time is at most proportional to length(text) x length(pattern), whatever the pattern.
bool WildcardMatch(std::string_view text, std::string_view pattern);

// Whether a file name with folders matches a mask, ignoring the case of a-z. When the mask has a
// folder part (up to its last separator) the name's folder part must match it; then the name's
// last element must match the mask's. A mask without folders matches names in any folder
// ("*.txt" matches "sub\a.txt"). "\" and "/" both separate.
bool FileMaskMatch(std::string_view name, std::string_view mask);

// The masks of a ';'-separated list, each trimmed of blanks (every control character and the
// space, as file searches have always trimmed them); empty parts are left out. The views point
// into the list.
std::vector<std::string_view> SplitMaskList(std::string_view masks);

// Letters a-z turned into A-Z; every other byte unchanged.
std::string AsciiUpperCase(std::string_view text);

// Whether the text holds "*" or "?".
bool HasWildcard(std::string_view text);

}  // namespace kovlin
