/*
 * Answers drive questions by expanding the path and passing it, or its folder, to the installed
 * Drives object. A failed expansion becomes each query's failure value.
 */
#include "archive/utils/drive_queries.h"

#include <cstdio>

#include "platform/drives.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

constexpr std::size_t kVolumeLabelLength = 11;

// The absolute path, or empty when the current folder cannot be read.
std::string ExpandedOrEmpty(const std::string& path) {
  try {
    return ExpandPath(path);
  } catch (const IoError&) {
    return {};
  }
}

}  // namespace

char DriveLetterOf(const std::string& path) {
  const bool has_drive = path.size() >= 2 && path[1] == ':' &&
                         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // Only an ASCII letter followed by a colon counts, so "1:" or "/x" give 'A'.
  return has_drive ? path[0] : 'A';
}

bool IsRemovableDrive(const std::string& path) {
  const std::string expanded = ExpandedOrEmpty(path);
  return !expanded.empty() && CurrentDrives().IsRemovable(expanded);
}

std::int64_t FreeSpaceOf(const std::string& path) {
  const std::string folder = FolderPartOf(ExpandedOrEmpty(path));
  return folder.empty() ? -1 : CurrentDrives().FreeSpace(folder);
}

bool DriveReady(const std::string& path, bool writing) {
  const std::string folder = FolderPartOf(ExpandedOrEmpty(path));
  return !folder.empty() && CurrentDrives().IsReady(folder, writing);
}

std::string SpanLabel(int number) {
  char label[32];
  std::snprintf(label, sizeof label, "PKBACK# %3.3d", number);
  // Numbers up to 999 pad to three digits and fit exactly; 1234 gives "PKBACK# 1234", which is cut
  // to "PKBACK# 123".
  return std::string(label).substr(0, kVolumeLabelLength);
}

int WriteSpanLabel(const std::string& path, int number) {
  return CurrentDrives().SetVolumeLabel(path, SpanLabel(number));
}

}  // namespace kovlin
