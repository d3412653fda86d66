/*
 * Readies a benchmark's working folder: every entry but the archive's name is removed, and the
 * archive is linked in once. ExtractInArchiveFolder then syncs and runs the command there.
 */
#include "bench/archive_folder.h"

#include <unistd.h>

#include <system_error>

namespace bench {

namespace fs = std::filesystem;

void PrepareArchiveFolder(const fs::path& folder, const fs::path& archive,
                          const std::string& name) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != name) fs::remove_all(entry.path());
  const fs::path link = folder / name;
  // An existing entry under that name is kept, so later rounds reuse the first link.
  if (fs::exists(link)) return;
  std::error_code error;
  fs::create_hard_link(archive, link, error);
  if (error) fs::copy_file(archive, link);
}

ChildSample ExtractInArchiveFolder(const std::vector<std::string>& command, const fs::path& folder,
                                   const fs::path& archive, const std::string& name) {
  PrepareArchiveFolder(folder, archive, name);
  sync();
  return RunChild(command, folder);
}

}  // namespace bench
