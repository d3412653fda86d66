// TestZipItem: an entry passes when its local header agrees with the central record and its
// data decodes to the right CRC-32.
#include "unzip/bit_bucket_stream.h"
#include "unzip/extract_item.h"
#include "unzip/extract_local_header.h"

namespace kovlin {

void TestZipItem(TAbZipArchive& archive, TAbZipItem& item) {
  CheckVersionNeeded(item);
  SeekLocalHeader(archive, item);
  TAbBitBucketStream sink;
  {
    Stream& stream = *archive.Stream();
    const std::int64_t header_position = stream.Position();
    TAbZipLocalFileHeader local;
    local.LoadFromStream(stream);
    stream.Seek(header_position, soBeginning);
    CheckLocalHeaderMatches(local, item);
  }
  ExtractZipItem(archive, item, &sink);
}

}  // namespace kovlin
