// Questions about the medium a path lies on, answered by the installed Drives object
// (platform/drives.h). Linux has no drive letters: the queries take the path itself.
#pragma once

#include <cstdint>
#include <string>

namespace kovlin {

// The letter of a "X:" prefix, else 'A' (the answer for every native path).
char DriveLetterOf(const std::string& path);

// Whether the expanded path lies on a removable medium; false when that cannot be told.
bool IsRemovableDrive(const std::string& path);

// Bytes free for the caller on the volume of the expanded path's folder; -1 when the query
// fails (the folder does not exist, the medium is gone).
std::int64_t FreeSpaceOf(const std::string& path);

// Whether the drive of the path's folder holds a medium that can be read (or written).
bool DriveReady(const std::string& path, bool writing);

// The label of a spanned set's disk: "PKBACK# " and the number in at least three digits
// ("PKBACK# 001"), cut to the 11 characters a volume label holds.
std::string SpanLabel(int number);

// Labels the volume the path lies on with SpanLabel(number); 0 or the error code.
int WriteSpanLabel(const std::string& path, int number);

}  // namespace kovlin
