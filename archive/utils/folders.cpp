#include "archive/utils/folders.h"

#include <cerrno>

#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

constexpr char kTempPrefix[] = "VMS";

void CreateMissingFolder(const std::string& path) {
  if (FolderExists(path)) return;
  try {
    CreateFolder(path);
  } catch (const IoError& error) {
    // Someone else may have made it in the meantime.
    if (error.ErrorNumber() != EEXIST || !FolderExists(path)) throw;
  }
}

}  // namespace

void ForceFolders(const std::string& path) {
  if (path.empty()) throw IoError(ENOENT, "Cannot create a folder with an empty name");
  if (FolderExists(path)) return;
  // Every prefix that ends before a "/" (the root and doubled separators skipped), then the
  // whole path.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (path[slash - 1] != '/') CreateMissingFolder(path.substr(0, slash));
  }
  if (path.back() != '/') CreateMissingFolder(path);
}

std::string TempFileName(const std::string& folder, bool create) {
  const std::string where =
      ExpandPath(!folder.empty() && FolderExists(folder) ? folder : TempFolder());
  return create ? CreateTempFile(where, kTempPrefix) : UniqueTempName(where, kTempPrefix);
}

}  // namespace kovlin
