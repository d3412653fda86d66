// The size check of the zip command counts a folder's bytes the way the window always has:
// in a 32-bit signed total that wraps around, over entries chosen by their attributes.
#pragma once

#include <cstdint>
#include <string>

namespace kovlin {

// Sums the sizes of the entries the path names (one entry for a path without wildcards,
// the matching entries of its folder otherwise), hidden and system ones included. Each size
// counts with its low 32 bits and the total wraps modulo 2^32, as a signed value. A folder
// among them is descended (as folder + "/*.*") only when its attributes are exactly the
// folder flag and its name does not begin with "."; so a read-only or hidden folder counts 0,
// and "/" (which names no entry) counts 0 too. Nothing found counts 0.
std::int32_t CountFolderBytes(const std::string& path);

}  // namespace kovlin
