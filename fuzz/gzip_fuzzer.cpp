// Arbitrary bytes read as a gzip file, plain and as a compressed tar (see compressed_fuzz.h).
#include "containers/gzip_archive.h"
#include "containers/gzip_check.h"
#include "containers/gzip_stream_helper.h"
#include "fuzz/compressed_fuzz.h"

namespace {

struct Gzip {
  using Archive = kovlin::TAbGzipArchive;
  static constexpr const char* kName = "fuzz.tgz";
  static void CheckKind(kovlin::Stream& stream) { kovlin::CheckGzipStream(stream); }
  static void Decompress(kovlin::Stream& source, kovlin::Stream& destination) {
    kovlin::InflateGzipMembers(source, destination);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovlin::fuzz::ReadCompressed<Gzip>(data, size);
  return 0;
}
