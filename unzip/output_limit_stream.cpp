/*
 * Forwards writes to a target while counting the bytes it took, and refuses any write that would
 * carry the total past the limit.
 */
#include "unzip/output_limit_stream.h"

#include "archive/errors.h"

namespace kovlin {

std::int64_t OutputLimitStream::Write(const void* buffer, std::int64_t count) {
  // Written as limit_ - written_ so the sum cannot overflow; a write ending exactly at the limit
  // passes.
  if (count > limit_ - written_) throw OutputPastLimit();
  const std::int64_t done = target_.Write(buffer, count);
  written_ += done;
  return done;
}

std::int64_t OutputLimitStream::Read(void*, std::int64_t) {
  throw EAbException("OutputLimitStream.Read not supported");
}

std::int64_t OutputLimitStream::Seek(std::int64_t offset, SeekOrigin origin) {
  return target_.Seek(offset, origin);
}

}  // namespace kovlin
