// Inflate of Deflate64 data, checked against the reference decoder.
#include "fuzz/inflate_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovlin::fuzz::CheckInflate(data, size, true);
  return 0;
}
