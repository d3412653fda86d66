// A second inflate decoder, written to follow the decoding rules one field at a time with the
// flat-table trees (TAbDfDecodeHuffmanTree) and no fast loop. It is slow on purpose: tests and
// fuzz targets compare Inflate against it, output, error, source position and counts alike.
#pragma once

#include <cstdint>

#include "deflate/deflate_helper.h"
#include "platform/stream.h"

namespace kovlin::reference {

std::uint32_t ReferenceInflate(Stream* source, Stream* destination, TAbDeflateHelper* helper);

}  // namespace kovlin::reference
