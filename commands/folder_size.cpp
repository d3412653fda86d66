#include "commands/folder_size.h"

#include <vector>

#include "archive/utils/wildcard.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

// The entries a search path names, with every attribute asked for.
std::vector<FolderEntry> EntriesNamedBy(const std::string& path) {
  const std::string name_mask = NamePartOf(path);
  if (!HasWildcard(name_mask)) {
    std::vector<FolderEntry> entries;
    if (auto entry = FindEntry(path, kAttrAll)) entries.push_back(std::move(*entry));
    return entries;
  }
  const std::string upper_mask = AsciiUpperCase(name_mask);
  std::vector<FolderEntry> entries = ListFolder(FolderPartOf(path), kAttrAll);
  std::erase_if(entries, [&](const FolderEntry& entry) {
    return !WildcardMatch(AsciiUpperCase(entry.name), upper_mask);
  });
  return entries;
}

// Unsigned arithmetic wraps without undefined behaviour; the total is read as signed at the end.
std::uint32_t SumOf(const std::string& path) {
  std::uint32_t total = 0;
  for (const FolderEntry& entry : EntriesNamedBy(path)) {
    total += static_cast<std::uint32_t>(entry.status.size);
    if (entry.status.attributes == kAttrFolder && entry.name[0] != '.')
      total += SumOf(FolderPartOf(path) + entry.name + "/*.*");
  }
  return total;
}

}  // namespace

std::int32_t CountFolderBytes(const std::string& path) {
  return static_cast<std::int32_t>(SumOf(path));
}

}  // namespace kovlin
