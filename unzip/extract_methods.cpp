#include "unzip/extract_methods.h"

#include "deflate/deflate_helper.h"
#include "deflate/inflate.h"
#include "unzip/unzip_helper.h"

namespace kovlin {
namespace {

// Exactly the uncompressed size, in bounded blocks; data that ends early raises the stream
// layer's read error.
void DecodeStored(const TAbZipItem& item, Stream& data, Stream& output) {
  output.CopyFrom(data, item.UnpackedSize());
}

void DecodeDeflated(const TAbZipItem&, Stream& data, Stream& output) {
  TAbDeflateHelper helper;
  Inflate(&data, &output, &helper);
}

void DecodeDeflate64(const TAbZipItem&, Stream& data, Stream& output) {
  TAbDeflateHelper helper;
  helper.SetOptions(helper.Options() | OptionDeflate64);
  Inflate(&data, &output, &helper);
}

struct MethodDecoder {
  std::uint8_t method;
  TAbZipMethodDecoder decode;
};

// Still to come, each with its number: 12 bzip2; 14 LZMA; 97 WavPack; 98 PPMd version I. 7, 10,
// 11, 13 and every other number stay unsupported.
constexpr MethodDecoder kDecoders[] = {
    {0, DecodeStored},           // stored
    {1, DecodeWithUnzipHelper},  // shrunk
    {2, DecodeWithUnzipHelper},  // reduced, factors 1 to 4
    {3, DecodeWithUnzipHelper},
    {4, DecodeWithUnzipHelper},
    {5, DecodeWithUnzipHelper},
    {6, DecodeWithUnzipHelper},  // imploded
    {8, DecodeDeflated},   // deflated
    {9, DecodeDeflate64},  // enhanced deflate (Deflate64)
};

}  // namespace

TAbZipMethodDecoder ZipMethodDecoder(std::uint8_t method) {
  for (const MethodDecoder& entry : kDecoders) {
    if (entry.method == method) return entry.decode;
  }
  return nullptr;
}

}  // namespace kovlin
