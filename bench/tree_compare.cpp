/*
 * Lists both trees as sorted (relative path, is a folder) pairs, finds the first place they part
 * with std::mismatch, and only when the listings agree compares each file's bytes. The ignored
 * entry is dropped from the copy's listing only.
 */
#include "bench/tree_compare.h"

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

namespace {

// Every entry below the folder, as (relative path, is a folder), in path order.
std::vector<std::pair<fs::path, bool>> Listing(const fs::path& folder, const fs::path& ignored) {
  std::vector<std::pair<fs::path, bool>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    fs::path relative = entry.path().lexically_relative(folder);
    // The whole relative path must equal `ignored`, so only an entry directly under the folder is
    // skipped; an empty `ignored` skips nothing.
    if (!ignored.empty() && relative == ignored) continue;
    entries.emplace_back(std::move(relative), entry.is_directory());
  }
  // Sorting lets the listings be compared pair by pair whatever order the iterator gave; pairs
  // order by path, then by the folder flag.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  // Files of unequal size differ without being opened.
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream file_a(a, std::ios::binary), file_b(b, std::ios::binary);
  std::vector<char> buffer_a(1 << 16), buffer_b(1 << 16);
  while (file_a && file_b) {
    file_a.read(buffer_a.data(), static_cast<std::streamsize>(buffer_a.size()));
    file_b.read(buffer_b.data(), static_cast<std::streamsize>(buffer_b.size()));
    if (file_a.gcount() != file_b.gcount() ||
        !std::equal(buffer_a.begin(), buffer_a.begin() + file_a.gcount(), buffer_b.begin()))
      return false;
  }
  // A read error also ends the loop, but only reaching the end of both files counts as equal.
  return file_a.eof() && file_b.eof();
}

}  // namespace

std::string FirstDifference(const fs::path& original, const fs::path& copy,
                            const fs::path& ignored) {
  const auto want = Listing(original, {});
  const auto have = Listing(copy, ignored);
  // The first entry that only one side holds, or that is a folder on one side only.
  const auto [w, h] = std::mismatch(want.begin(), want.end(), have.begin(), have.end());
  if (w != want.end() || h != have.end()) {
    // When the copy ran out, or the original's pair sorts first, the original's entry is the one
    // the copy lacks; otherwise the copy's entry is extra.
    if (h == have.end() || (w != want.end() && *w < *h))
      return "missing or of another kind: " + w->first.string();
    return "unexpected: " + h->first.string();
  }
  for (const auto& [relative, is_folder] : want)
    if (!is_folder && !SameBytes(original / relative, copy / relative))
      return "different content: " + relative.string();
  // An empty string is the only result that means the trees match.
  return {};
}

}  // namespace bench
