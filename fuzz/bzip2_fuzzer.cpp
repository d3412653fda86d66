// Arbitrary bytes read as a bzip2 file, plain and as a compressed tar (see compressed_fuzz.h).
#include "containers/bzip2_archive.h"
#include "containers/bzip2_check.h"
#include "fuzz/compressed_fuzz.h"

namespace {

struct Bzip2 {
  using Archive = kovlin::TAbBzip2Archive;
  static constexpr const char* kName = "fuzz.tbz";
  static void CheckKind(kovlin::Stream& stream) { kovlin::CheckBzip2Stream(stream); }
  static void Decompress(kovlin::Stream& source, kovlin::Stream& destination) {
    kovlin::DecompressBzip2Content(source, destination);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovlin::fuzz::ReadCompressed<Bzip2>(data, size);
  return 0;
}
