// Finding the files a mask names on disk, optionally in every folder below. Masks and results
// are native paths ("/" separates folders); a mask without a folder part searches the current
// folder, and the results are then relative to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kovlin {

// An entry a search found: its path as SearchFiles lists it, and its status as the listing saw
// it (a link's is that of the file it points to, unless links are listed as themselves: then
// the link's own, with its target).
struct FoundEntry {
  std::string path;
  FileStatus status;
  std::string link_target;
};

// Appends to the list every entry of the mask's folder whose name matches the mask's last
// element (WildcardMatch, ignoring the case of a-z) and that the attributes admit (see
// AttributesAdmitted: hidden, system and folder entries only when asked for), as the mask's
// folder part followed by the name, plus "/" for a folder. A last element without "*" or "?"
// names that one entry. With recurse, the same search then runs in each subfolder (hidden and
// system ones only when the attributes ask for them; links to folders never), and so on down.
// Order: a folder's matches by name, then for each subfolder by name everything below it.
void SearchFiles(const std::string& mask, std::uint32_t attributes, std::vector<std::string>& list,
                 bool recurse);
// The same, with each entry's status, which spares a caller the look-up of its own. With
// LinkListing::kAsLinks every symbolic link the search meets is found as the link itself (also
// one to a folder, which is then neither listed as a folder nor searched).
void SearchFiles(const std::string& mask, std::uint32_t attributes, std::vector<FoundEntry>& list,
                 bool recurse, LinkListing links = LinkListing::kFollow);

// SearchFiles for each part of a ';'-separated list of masks (each trimmed of blanks; empty
// parts find nothing), in order, into the same list.
void SearchFilesMulti(const std::string& masks, std::uint32_t attributes,
                      std::vector<std::string>& list, bool recurse);
void SearchFilesMulti(const std::string& masks, std::uint32_t attributes,
                      std::vector<FoundEntry>& list, bool recurse,
                      LinkListing links = LinkListing::kFollow);

}  // namespace kovlin
