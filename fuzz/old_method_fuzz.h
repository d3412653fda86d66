// What the shrink, reduce and implode fuzz targets share: the first input byte picks the
// variant (reduce's factor, implode's dictionary and trees), the rest is the entry's data,
// decoded into a bit bucket as a test run would. Engine exceptions are the expected answer to
// bad bytes; a crash, a leak, undefined behaviour or a failed precondition is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"
#include "unzip/bit_bucket_stream.h"
#include "unzip/unzip_helper.h"

namespace kovlin::fuzz {

// Enough output to pass the sliding window many times over, small enough to keep runs fast.
inline constexpr std::int64_t kFuzzUncompressedSize = 1 << 20;

// Method 1, 2 to 5 (factor 1 + the low two bits of the first byte) or 6 (dictionary from bit 0,
// literal tree from bit 1).
inline void DecodeOldMethod(int method, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t variant = data[0];
  MemoryStream source(std::vector<std::uint8_t>(data + 1, data + size));
  TAbBitBucketStream sink;
  TAbUnzipHelper helper(source, sink);
  if (method == 2) method += variant & 3;
  helper.SetMethod(static_cast<std::uint8_t>(method));
  helper.SetUncompressedSize(kFuzzUncompressedSize);
  helper.SetDictionarySize(variant & 1 ? 2 : 1);
  helper.SetTreeCount(variant & 2 ? 3 : 2);
  try {
    helper.Execute();
  } catch (const AssertionFailure&) {
    std::abort();
  } catch (const std::exception&) {
    // the engine refused the bytes
  }
}

}  // namespace kovlin::fuzz
