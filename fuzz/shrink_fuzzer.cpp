// Arbitrary bytes decoded as shrunk data (see old_method_fuzz.h).
#include "fuzz/old_method_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kovlin::fuzz::DecodeOldMethod(1, data, size);
  return 0;
}
