// The allocator the LZMA SDK's decoders are handed: the system's malloc and free.
#pragma once

#include <7zTypes.h>

namespace kovlin {

ISzAllocPtr SystemSdkAllocator();

}  // namespace kovlin
