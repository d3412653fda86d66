#include "archive/utils/file_search.h"

#include <algorithm>

#include "archive/utils/wildcard.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

void AddIfMatching(const std::string& folder, const FolderEntry& entry,
                   const std::string& upper_mask, std::vector<FoundEntry>& list) {
  if (entry.name == "." || entry.name == "..") return;
  if (!WildcardMatch(AsciiUpperCase(entry.name), upper_mask)) return;
  const bool is_folder = (entry.status.attributes & kAttrFolder) != 0;
  list.push_back({folder + entry.name + (is_folder ? "/" : ""), entry.status, entry.link_target});
}

void PathsOf(std::vector<FoundEntry>& found, std::vector<std::string>& list) {
  list.reserve(list.size() + found.size());
  for (FoundEntry& entry : found) list.push_back(std::move(entry.path));
}

}  // namespace

void SearchFiles(const std::string& mask, std::uint32_t attributes, std::vector<std::string>& list,
                 bool recurse) {
  std::vector<FoundEntry> found;
  SearchFiles(mask, attributes, found, recurse);
  PathsOf(found, list);
}

void SearchFiles(const std::string& mask, std::uint32_t attributes, std::vector<FoundEntry>& list,
                 bool recurse, LinkListing links) {
  const std::string name_mask = NamePartOf(mask);
  if (name_mask.empty()) return;  // "dir/" names no entry, here or below
  const std::string upper_mask = AsciiUpperCase(name_mask);
  const bool wild = HasWildcard(name_mask);

  // Depth first with an explicit stack of folders still to search (each with its trailing
  // "/", or empty for the current folder): a deep tree costs heap, not call stack.
  std::vector<std::string> pending{FolderPartOf(mask)};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    // One listing serves both the matches and the walk: the walk's entries are a superset.
    std::vector<FolderEntry> entries;
    if (wild || recurse)
      entries = ListFolder(folder, recurse ? attributes | kAttrFolder : attributes, links);
    if (wild) {
      for (const FolderEntry& entry : entries) {
        if (AttributesAdmitted(entry.status.attributes, attributes))
          AddIfMatching(folder, entry, upper_mask, list);
      }
    } else if (auto entry = FindEntry(folder + name_mask, attributes, links)) {
      AddIfMatching(folder, *entry, upper_mask, list);
    }
    if (!recurse) break;
    // Pushed in reverse, so the first subfolder by name is searched next.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      if ((entry->status.attributes & kAttrFolder) != 0)
        pending.push_back(folder + entry->name + "/");
    }
  }
}

void SearchFilesMulti(const std::string& masks, std::uint32_t attributes,
                      std::vector<std::string>& list, bool recurse) {
  std::vector<FoundEntry> found;
  SearchFilesMulti(masks, attributes, found, recurse);
  PathsOf(found, list);
}

void SearchFilesMulti(const std::string& masks, std::uint32_t attributes,
                      std::vector<FoundEntry>& list, bool recurse, LinkListing links) {
  for (std::string_view mask : SplitMaskList(masks))
    SearchFiles(std::string(mask), attributes, list, recurse, links);
}

}  // namespace kovlin
