// Arbitrary bytes decoded as reduced data (see old_method_fuzz.h).
#include "fuzz/old_method_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovlin::fuzz::DecodeOldMethod(2, data, size);
  return 0;
}
