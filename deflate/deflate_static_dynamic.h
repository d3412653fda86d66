// The modelling encoder: lazy matching over the input window, one block of tokens at a time,
// each block written with fixed codes, dynamic codes, or the smallest of stored, fixed and dynamic.
#pragma once

#include <cstdint>

#include "deflate/deflate_helper.h"
#include "platform/stream.h"

namespace kovlin {

class TAbLogger;

// Compresses the rest of source into dest and returns the input's checksum. The helper is the
// encoder's private copy: the text check may double its tuning values. fixed_only writes every
// block with the fixed codes; otherwise blocks get dynamic codes, or the smallest of the three
// kinds when choose_smallest.
std::uint32_t DeflateStaticDynamic(Stream& source, Stream& dest, TAbDeflateHelper& helper,
                                   bool fixed_only, bool choose_smallest, TAbLogger* log);

}  // namespace kovlin
