// TestZipItem: an entry passes when its local header agrees with the central record and its
// data decodes to the right CRC-32.
#include "unzip/bit_bucket_stream.h"
#include "unzip/decode_ahead.h"
#include "unzip/extract_item.h"

namespace kovlin {

void TestZipItem(TAbZipArchive& archive, TAbZipItem& item) {
  if (const DecodedAhead ahead(archive, item); ahead) {
    if (ahead->open_failure) std::rethrow_exception(ahead->open_failure);
    static_cast<void>(ReplayDecoded(archive, item, *ahead, nullptr));
    return;
  }
  // The local header is read once, compared, and the data taken from behind it.
  const std::unique_ptr<Stream> data = OpenZipItemData(archive, item);
  TAbBitBucketStream sink;
  DecodeZipItem(archive, item, *data, sink);
}

}  // namespace kovlin
