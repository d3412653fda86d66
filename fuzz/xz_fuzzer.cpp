// Arbitrary bytes read as an xz file, plain and as a compressed tar (see compressed_fuzz.h).
#include "containers/codec_archive.h"
#include "containers/codec_check.h"
#include "fuzz/compressed_fuzz.h"

namespace {

struct Xz {
  using Archive = kovlin::TAbXzArchive;
  static constexpr const char* kName = "fuzz.txz";
  static void CheckKind(kovlin::Stream& stream) {
    kovlin::CheckCodecStream(stream, kovlin::kXzFormat);
  }
  static void Decompress(kovlin::Stream& source, kovlin::Stream& destination) {
    kovlin::DecompressCodecContent(source, destination, kovlin::kXzFormat);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovlin::fuzz::ReadCompressed<Xz>(data, size);
  return 0;
}
