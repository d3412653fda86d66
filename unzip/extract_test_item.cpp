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
    TAbZipLocalFileHeader local;
    local.LoadFromStream(*archive.Stream());
    SeekLocalHeader(archive, item);
    CheckLocalHeaderMatches(local, item);
  }
  ExtractZipItem(archive, item, &sink);
}

}  // namespace kovlin
