// The base rule that turns a disk path into a stored name.
#include "archive/archive.h"
#include "archive/archive_paths.h"
#include "archive/utils/short_path.h"
#include "platform/file_system.h"

namespace kovlin {

// Works on native disk paths and answers a "/"-separated name; a "\" in a file name is an
// ordinary character here and stays in the name. Formats whose names look different convert
// the result.
std::string TAbArchive::MakeStoredName(const std::string& disk_name) {
  std::string name = disk_name;
  if (dos_mode_) {
    const bool has_drive = name.size() >= 2 && name[1] == ':';
    if (!base_directory_.empty() && !has_drive && DiskPathKind(name) != kPathAbsolute)
      name = JoinDiskPath(base_directory_, name);
    name = ShortPathOf(name);  // every element must exist
  }
  if (store_options_.Has(soStripDrive)) name = StripDiskDrive(name);
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  if (store_options_.Has(soStripPath)) name = NamePartOf(name);
  if (store_options_.Has(soRemoveDots)) {
    std::size_t start = 0;
    while (name.compare(start, 3, "../") == 0) start += 3;
    name.erase(0, start);
  }
  return name;
}

}  // namespace kovlin
