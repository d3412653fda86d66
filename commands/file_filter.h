// What the file list shows: the normal files of a folder that match a ';'-separated mask, and
// the filter selector's entries that supply the masks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovlin {

struct FilterEntry {
  std::string text;  // shown in the selector
  std::string mask;  // ';'-separated wildcard patterns
};

// Reads "text|mask|text|mask..." into its pairs, texts and masks exactly as written. A text
// without its mask gets an empty one.
std::vector<FilterEntry> ParseFilter(std::string_view filter);

// The names (as on disk) of the folder's normal files, read-only ones included, hidden and
// system ones and folders left out, that match any part of the mask. Parts are trimmed of
// blanks, empty parts match nothing, and letters a-z match in either case. Each name comes
// once, in name order ignoring the case of a-z.
std::vector<std::string> MatchingFileNames(const std::string& folder, const std::string& mask);

}  // namespace kovlin
