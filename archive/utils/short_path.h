// The short form of a path. Linux file systems keep no 8.3 alternate names, so the short form
// is the path itself, once every element of it has been found on disk.
#pragma once

#include <string>

namespace kovlin {

// Checks the path element by element: each folder must exist (raises EAbException "Path not
// found"), then the file, which may be hidden or system but not a folder (raises
// EAbFileNotFound). Returns the path rebuilt from its elements ("/" between them, a leading "/"
// kept, doubled separators dropped). Links count as what they point to.
std::string ShortPathOf(const std::string& path);

}  // namespace kovlin
