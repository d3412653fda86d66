#include "unzip/extract_methods.h"

#include "deflate/deflate_helper.h"
#include "deflate/inflate.h"
#include "unzip/bzip2_item.h"
#include "unzip/lzma_decoder.h"
#include "unzip/ppmd_decoder.h"
#include "unzip/unzip_helper.h"
#include "unzip/wavpack_decoder.h"
#include "unzip/xz_streams.h"
#include "unzip/zstd_streams.h"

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

void DecodeBzip2(const TAbZipItem& item, Stream& data, Stream& output) {
  DecompressBzip2Item(data, output, item.UnpackedSize());
}

void DecodeLzma(const TAbZipItem& item, Stream& data, Stream& output) {
  DecompressLzmaItem(data, output, item.UnpackedSize());
}

void DecodeWavPack(const TAbZipItem&, Stream& data, Stream& output) {
  DecompressWavPack(data, output);
}

void DecodePPMd(const TAbZipItem&, Stream& data, Stream& output) { DecompressPPMd(data, output); }

// The whole content, whatever size the entry declares: the caller stops output past it.
void DecodeZstd(const TAbZipItem&, Stream& data, Stream& output) {
  ZstdDecompressionStream decoded(data);
  CopyDecodedContent(decoded, output);
}

void DecodeXz(const TAbZipItem&, Stream& data, Stream& output) {
  XzDecompressionStream decoded(data);
  CopyDecodedContent(decoded, output);
}

struct MethodDecoder {
  std::uint8_t method;
  TAbZipMethodDecoder decode;
};

// Methods 7, 10, 11, 13 and every other number not listed stay unsupported.
constexpr MethodDecoder kDecoders[] = {
    {0, DecodeStored},           // stored
    {1, DecodeWithUnzipHelper},  // shrunk
    {2, DecodeWithUnzipHelper},  // reduced, factors 1 to 4
    {3, DecodeWithUnzipHelper},
    {4, DecodeWithUnzipHelper},
    {5, DecodeWithUnzipHelper},
    {6, DecodeWithUnzipHelper},  // imploded
    {8, DecodeDeflated},         // deflated
    {9, DecodeDeflate64},        // enhanced deflate (Deflate64)
    {12, DecodeBzip2},           // bzip2, through libbz2
    {14, DecodeLzma},            // LZMA, through the LZMA SDK
    {93, DecodeZstd},            // Zstandard, through libzstd
    {95, DecodeXz},              // xz, through liblzma
    {97, DecodeWavPack},         // WavPack, through libwavpack
    {98, DecodePPMd},            // PPMd version I, through the LZMA SDK
};

}  // namespace

TAbZipMethodDecoder ZipMethodDecoder(std::uint8_t method) {
  for (const MethodDecoder& entry : kDecoders) {
    if (entry.method == method) return entry.decode;
  }
  return nullptr;
}

}  // namespace kovlin
