// ZIP method 12: the entry's data is one bzip2 stream.
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace kovlin {

// Copies exactly the uncompressed size out of a TBZDecompressionStream over the data. Data that
// ends first raises the stream layer's read error; damaged data the library's error.
void DecompressBzip2Item(Stream& data, Stream& output, std::int64_t uncompressed_size);

}  // namespace kovlin
