#include "archive/utils/file_info.h"

#include "archive/utils/attributes.h"
#include "archive/utils/date_time.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

// The local time of a Unix time at DOS resolution. For times DOS can hold this is exactly the
// round trip through a DOS date-time; times it cannot hold (files dated 1970, say) keep their
// date instead of failing to convert.
}  // namespace

DateTime DosResolutionLocalTime(std::int64_t unix_seconds) {
  std::optional<CivilTime> local = LocalTimeOf(unix_seconds);
  if (!local) return 0;
  local->second &= ~1;
  return TryEncodeDateTime(*local).value_or(0);
}

bool GetFileInfo(const std::string& name, FileInfo& info) {
  info = FileInfo{};
  const std::optional<FileStatus> status = FileStatusOf(name);
  if (!status) return false;
  info.modified = DosResolutionLocalTime(status->modified);
  info.size = status->size;
  info.attributes = status->attributes;
  info.mode = AttributesToUnixMode(status->attributes);
  return true;
}

DateTime FileDateTimeOf(const std::string& name) {
  FileInfo info;
  GetFileInfo(name, info);
  return info.modified;
}

std::int64_t FileSizeOf(const std::string& name) {
  FileInfo info;
  GetFileInfo(name, info);
  return info.size;
}

bool SetFileDateTime(const std::string& name, DateTime value) {
  const std::uint32_t dos = DateTimeToDos(value);
  const CivilTime local = CivilTimeOfDos(static_cast<std::uint16_t>(dos >> 16),
                                         static_cast<std::uint16_t>(dos & 0xFFFF));
  if (!TryEncodeDateTime(local)) return false;  // 0: outside what DOS holds
  const std::optional<std::int64_t> unix_seconds = UnixTimeOfLocal(local);
  return unix_seconds && SetModificationTime(name, *unix_seconds);
}

int SetFileAttributes(const std::string& name, std::uint32_t attributes) {
  return ChangeAttributes(name, attributes);
}

}  // namespace kovlin
