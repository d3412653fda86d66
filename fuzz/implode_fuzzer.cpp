// Arbitrary bytes decoded as imploded data (see old_method_fuzz.h).
#include "fuzz/old_method_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovlin::fuzz::DecodeOldMethod(6, data, size);
  return 0;
}
