// What the engine reads from and writes to a file on disk besides its content: modification
// time, size and attributes. Names are native paths.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace kovlin {

struct FileInfo {
  DateTime modified = 0;  // local time, seconds rounded down to even (DOS resolution)
  std::int64_t size = -1;
  std::uint32_t attributes = 0xFFFFFFFF;
  std::uint32_t mode = 0;  // AttributesToUnixMode(attributes)
};

// The local time of a Unix time, seconds rounded down to even (0 when it cannot be told).
DateTime DosResolutionLocalTime(std::int64_t unix_seconds);

// Fills the record and answers true when the file (or folder) exists; otherwise answers false
// and leaves the record as FileInfo{} gives it (0, -1, 0xFFFFFFFF, 0). Links are followed.
bool GetFileInfo(const std::string& name, FileInfo& info);

// GetFileInfo's modification time (0 when not found) and size (-1 when not found).
DateTime FileDateTimeOf(const std::string& name);
std::int64_t FileSizeOf(const std::string& name);

// Sets the modification time to the value at DOS resolution; false when that fails, also for
// a value DOS cannot hold (before 1980, after 2107).
bool SetFileDateTime(const std::string& name, DateTime value);

// Applies attributes (see ChangeAttributes); 0 or the errno of the failure.
int SetFileAttributes(const std::string& name, std::uint32_t attributes);

}  // namespace kovlin
