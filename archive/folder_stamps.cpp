#include "archive/folder_stamps.h"

#include <utility>

#include "archive/utils/file_info.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

void StampNow(const std::string& folder, DateTime modified_at, std::uint32_t attributes) {
  try {
    SetFileDateTime(folder, modified_at);
  } catch (const Exception&) {
    // a DOS date-time that names no valid date
  }
  SetFileAttributes(folder, attributes);
}

}  // namespace

void ExtractedFolderStamps::Stamp(const std::string& folder, DateTime modified_at,
                                  std::uint32_t attributes) {
  if (holds_ == 0) {
    StampNow(folder, modified_at, attributes);
  } else {
    pending_.push_back({folder, modified_at, attributes});
  }
}

void ExtractedFolderStamps::Release() {
  if (holds_ == 0 || --holds_ > 0) return;
  std::vector<Pending> pending = std::exchange(pending_, {});
  for (const Pending& stamp : pending) StampNow(stamp.folder, stamp.modified_at, stamp.attributes);
}

}  // namespace kovlin
