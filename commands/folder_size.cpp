#include "commands/folder_size.h"

#include <vector>

#include "archive/utils/wildcard.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

// Every folder is descended as "FOLDER/*.*": the entries of the folder that match that mask.
constexpr const char* kContentsMask = "*.*";

// No folder a file system holds comes near 2^63 bytes: the sum cannot overflow.
std::int64_t SumOf(const std::string& folder_part, const std::vector<FolderEntry>& entries);

// The entries of a folder that its contents mask names, with every attribute asked for. The
// folder itself is a literal path: a "*" or "?" in its name is part of the name.
std::vector<FolderEntry> ContentsOf(const std::string& folder) {
  std::vector<FolderEntry> entries = ListFolder(folder, kAttrAll);
  std::erase_if(entries, [](const FolderEntry& entry) {
    return !WildcardMatch(AsciiUpperCase(entry.name), kContentsMask);
  });
  return entries;
}

std::int64_t SumOf(const std::string& folder_part, const std::vector<FolderEntry>& entries) {
  std::int64_t total = 0;
  for (const FolderEntry& entry : entries) {
    total += static_cast<std::int64_t>(entry.status.size);
    if (entry.status.attributes == kAttrFolder && entry.name[0] != '.') {
      const std::string folder = folder_part + entry.name;
      total += SumOf(folder + "/", ContentsOf(folder));
    }
  }
  return total;
}

}  // namespace

std::int64_t CountFolderBytes(const std::string& path) {
  // The path names one entry, taken literally: the folder's own entry, whose contents count
  // only when it qualifies for descending.
  std::vector<FolderEntry> named;
  if (auto entry = FindEntry(path, kAttrAll)) named.push_back(std::move(*entry));
  return SumOf(FolderPartOf(path), named);
}

}  // namespace kovlin
