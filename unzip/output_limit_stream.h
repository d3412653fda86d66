// The fence between an entry's decoder and its destination: a decoder whose output runs past the
// size the entry declares is stopped before the excess reaches the disk. A few kilobytes of
// deflate data can claim a small size and expand without end; without this fence only the
// CRC-32 check at the very end would notice, after the disk had filled.
#pragma once

#include <cstdint>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace kovlin {

// Raised by the fence when the output would pass the limit: the entry's data is damaged or its
// size field lies, a failure of that entry alone.
class OutputPastLimit : public Exception {
 public:
  OutputPastLimit() : Exception("the output runs past the declared size") {}
};

// Write-only; the target is not owned.
class OutputLimitStream : public Stream {
 public:
  OutputLimitStream(Stream& target, std::int64_t limit) : target_(target), limit_(limit) {}

  // Passes the bytes on while the total stays within the limit; a write that would pass it
  // raises OutputPastLimit and passes none of its bytes on.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Raises EAbException "OutputLimitStream.Read not supported".
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // The target's seek; the count of bytes written is not changed by it.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  Stream& target_;
  std::int64_t limit_;
  std::int64_t written_ = 0;
};

}  // namespace kovlin
