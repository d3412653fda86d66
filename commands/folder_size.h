// The size check of the zip command counts a folder's bytes over entries chosen by their
// attributes, in a 64-bit total: a 32-bit one wrapped, so that a 2.2 GB folder came out
// negative (refused) and a 4.4 GB one small enough to be accepted.
#pragma once

#include <cstdint>
#include <string>

namespace kovlin {

// Sums the sizes of the entry the path names, taken literally (a "*" or "?" in it is part of a
// name, never a mask), and of everything below it, hidden and system entries included. Each
// size counts whole, files over 4 GiB included. A folder is descended (its entries matching "*.*")
// only when its attributes are exactly the folder flag and its name does not begin with "."; so a
// read-only or hidden folder counts 0, and "/" (which names no entry) counts 0 too. Nothing found
// counts 0.
std::int64_t CountFolderBytes(const std::string& path);

}  // namespace kovlin
