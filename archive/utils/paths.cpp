/*
 * Text-only helpers for archive paths. SplitFileSpec turns "/" into "\" and cuts after the last
 * "\" or ":". It then peels a share or drive off the front, using NthBackslashPos to find where a
 * share ends. StripDrive and SplitPath build on the pieces it leaves.
 */
#include "archive/utils/paths.h"

#include <algorithm>

namespace kovlin {

int PathKind(std::string_view path) {
  // These checks look anywhere in the text, so "a\\b" counts as absolute; "dir/f" is relative and
  // "f.txt" a bare name.
  if (path.find(":") != std::string_view::npos || path.find("\\\\") != std::string_view::npos ||
      (!path.empty() && path.front() == '/'))
    return kPathAbsolute;
  if (path.find_first_of("\\/") != std::string_view::npos) return kPathRelative;
  return kPathBareName;
}

std::string WithTrailingBackslash(const std::string& path) {
  if (path.empty() || path.back() == ':' || path.back() == '\\') return path;
  return path + '\\';
}

std::size_t NthBackslashPos(std::string_view text, int n) {
  if (n < 1) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The count falls by one at each backslash. For "\\srv\share\dir\" and n = 4 the backslashes
    // sit at 0, 1, 5 and 11, so 11 is returned.
    if (text[i] == '\\' && --n == 0) return i;
  }
  return text.size();
}

FileSpec SplitFileSpec(const std::string& path) {
  const std::string windows = ToBackslashes(path);
  const std::size_t last = windows.find_last_of("\\:");
  FileSpec parts;
  if (last == std::string::npos) {
    parts.name = windows;
    return parts;
  }
  parts.folder = windows.substr(0, last + 1);
  parts.name = windows.substr(last + 1);

  if (parts.folder.find("\\\\") != std::string::npos) {
    // \\server\share\dir\: the share ends before the fourth backslash, which goes with it.
    const std::size_t share_end = NthBackslashPos(parts.folder, 4);
    parts.drive = parts.folder.substr(0, share_end);
    // min keeps the erase in range when the folder has fewer than four backslashes. For "\\srv\"
    // the share end is the length, so all of it becomes the drive and the folder is left empty.
    parts.folder.erase(0, std::min(share_end + 1, parts.folder.size()));
  } else if (const std::size_t colon = parts.folder.find(':'); colon != std::string::npos) {
    parts.drive = parts.folder.substr(0, colon + 1);
    parts.folder.erase(0, colon + 1);
    // Only one "\" after the colon goes: "C:\dir\" leaves "dir\", and "C:dir\" keeps "dir\" as it
    // is.
    if (!parts.folder.empty() && parts.folder.front() == '\\') parts.folder.erase(0, 1);
  }
  return parts;
}

std::string StripDrive(const std::string& path) {
  const FileSpec parts = SplitFileSpec(path);
  return parts.folder + parts.name;
}

std::string RemoveLeadingDots(std::string path) {
  std::size_t start = 0;
  while (path.compare(start, 3, "..\\") == 0) start += 3;
  path.erase(0, start);
  return path;
}

std::string ToForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string ToBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::vector<std::string> SplitPath(const std::string& folder) {
  std::vector<std::string> elements;
  if (folder.empty()) return elements;
  const std::string_view rest(folder.data(),
                              folder.back() == '\\' ? folder.size() - 1 : folder.size());
  std::size_t start = 0;
  // Empty elements between doubled backslashes are kept: "a\\b" gives a, "", b.
  for (std::size_t slash; (slash = rest.find('\\', start)) != std::string_view::npos;
       start = slash + 1)
    elements.emplace_back(rest.substr(start, slash - start));
  if (start < rest.size()) elements.emplace_back(rest.substr(start));
  return elements;
}

}  // namespace kovlin
