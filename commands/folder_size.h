// The size check of the zip command counts a folder's bytes the way the window always has:
// in a 32-bit signed total that wraps around, over entries chosen by their attributes.
#pragma once

#include <cstdint>
#include <string>

namespace kovlin {

// Sums the sizes of the entry the path names, taken literally (a "*" or "?" in it is part of a
// name, never a mask), and of everything below it, hidden and system entries included. Each
// size counts with its low 32 bits and the total wraps modulo 2^32, as a signed value. A
// folder is descended (its entries matching "*.*") only when its attributes are exactly the
// folder flag and its name does not begin with "."; so a read-only or hidden folder counts 0,
// and "/" (which names no entry) counts 0 too. Nothing found counts 0.
std::int32_t CountFolderBytes(const std::string& path);

}  // namespace kovlin
