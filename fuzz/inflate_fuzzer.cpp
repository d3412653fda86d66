// Inflate of plain deflate data, checked against the reference decoder and zlib.
#include "fuzz/inflate_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovlin::fuzz::CheckInflate(data, size, false);
  return 0;
}
