/*
 * Turns the filter string into the selector's entries and lists the files of a folder that match a
 * mask. ParseFilter cuts the string at each '|' and pairs the fields in order. MatchingFileNames
 * searches each mask part inside the folder, keeps only bare names, sorts them with case folded
 * and drops repeats.
 */
#include "commands/file_filter.h"

#include <algorithm>

#include "archive/utils/file_search.h"
#include "archive/utils/wildcard.h"
#include "platform/file_system.h"

namespace kovlin {

std::vector<FilterEntry> ParseFilter(std::string_view filter) {
  std::vector<FilterEntry> entries;
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Using <= also yields the field after a final '|', so "a|b|" gives the fields a, b and "", and
  // then a second entry with empty text and mask.
  while (start <= filter.size()) {
    const std::size_t end = std::min(filter.find('|', start), filter.size());
    fields.emplace_back(filter.substr(start, end - start));
    start = end + 1;
  }
  // An empty filter still yields one empty field from the loop, and it must not become an entry.
  if (filter.empty()) return entries;
  for (std::size_t i = 0; i < fields.size(); i += 2)
    entries.push_back({fields[i], i + 1 < fields.size() ? fields[i + 1] : std::string()});
  return entries;
}

std::vector<std::string> MatchingFileNames(const std::string& folder, const std::string& mask) {
  // Searching each part inside the folder, with no attributes asked for, gives exactly the
  // normal files; SearchFilesMulti would search the parts in the current folder instead.
  std::vector<std::string> found;
  const std::string prefix = WithTrailingSlash(folder);
  for (std::string_view part : SplitMaskList(mask))
    SearchFiles(prefix + std::string(part), 0, found, false);

  std::vector<std::string> names;
  names.reserve(found.size());
  for (const std::string& path : found) names.push_back(NamePartOf(path));
  // Sorting on the upper-cased name first, with the raw bytes as tie-break, makes equal names
  // adjacent, so unique can drop a file found by two parts, such as "a.zip" under "*.zip;*.ZIP".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string upper_a = AsciiUpperCase(a);
    const std::string upper_b = AsciiUpperCase(b);
    return upper_a != upper_b ? upper_a < upper_b : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace kovlin
