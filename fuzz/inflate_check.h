// What the inflate fuzz targets check on every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovlin::fuzz {

// Inflates data (plain deflate or Deflate64) and compares everything observable with the
// field-by-field reference decoder: the error and its text, the checksum, the bytes written, the
// source position, the result counts and the progress reports; with a source that gives a few
// bytes per read, a partial size, test-only mode and the other fast-loop kernels too, chosen from
// the data. A plain stream that zlib decodes must decode to zlib's bytes. Any difference aborts.
void CheckInflate(const std::uint8_t* data, std::size_t size, bool deflate64);

}  // namespace kovlin::fuzz
