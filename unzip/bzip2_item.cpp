#include "unzip/bzip2_item.h"

#include "unzip/bzip2_streams.h"

namespace kovlin {

void DecompressBzip2Item(Stream& data, Stream& output, std::int64_t uncompressed_size) {
  TBZDecompressionStream decompressed(data);
  // CopyFrom takes a count of 0 as "the whole source", which a decompression stream cannot
  // tell; DecodeZipItem never passes 0, and nothing is the right answer to it.
  if (uncompressed_size > 0) output.CopyFrom(decompressed, uncompressed_size);
}

}  // namespace kovlin
