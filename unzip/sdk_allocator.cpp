/*
 * Adapts malloc and free to the LZMA SDK's allocator interface through one static allocator shared
 * by every caller.
 */
#include "unzip/sdk_allocator.h"

#include <cstdlib>

namespace kovlin {
namespace {

void* Allocate(ISzAllocPtr, size_t size) { return std::malloc(size); }
void Free(ISzAllocPtr, void* address) { std::free(address); }

constexpr ISzAlloc kSystemAllocator = {Allocate, Free};

}  // namespace

ISzAllocPtr SystemSdkAllocator() { return &kSystemAllocator; }

}  // namespace kovlin
