// The folder an extracting program works in during a benchmark: the archive (a hard link, so
// every program reads the same file from the same cache) and nothing else.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_process.h"

namespace bench {

// Makes the folder hold the archive, under the name given, and nothing else.
void PrepareArchiveFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                          const std::string& name);

// Empties the folder but for the archive, syncs the file system so that no program pays for
// another's writing back, and runs the extracting command in it.
ChildSample ExtractInArchiveFolder(const std::vector<std::string>& command,
                                   const std::filesystem::path& folder,
                                   const std::filesystem::path& archive, const std::string& name);

}  // namespace bench
