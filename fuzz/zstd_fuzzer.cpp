// Arbitrary bytes read as a Zstandard file, plain and as a compressed tar (see compressed_fuzz.h).
#include "containers/codec_archive.h"
#include "containers/codec_check.h"
#include "fuzz/compressed_fuzz.h"

namespace {

struct Zstd {
  using Archive = kovlin::TAbZstdArchive;
  static constexpr const char* kName = "fuzz.tzst";
  static void CheckKind(kovlin::Stream& stream) {
    kovlin::CheckCodecStream(stream, kovlin::kZstdFormat);
  }
  static void Decompress(kovlin::Stream& source, kovlin::Stream& destination) {
    kovlin::DecompressCodecContent(source, destination, kovlin::kZstdFormat);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovlin::fuzz::ReadCompressed<Zstd>(data, size);
  return 0;
}
