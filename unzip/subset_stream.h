// A read-only window onto a byte range of another stream: one entry's data area inside the
// archive, so that a decoder reading ahead in big blocks never runs into the next record.
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace kovlin {

// Positions of the view run from 0 to the range's length. The source is not owned, and nothing
// else may move it while the view is in use: reads take the source where the view last left it.
// The source is moved only by reads, and only relative to where the view left it: a seek (and so
// Size) just notes the position, so a source that can only step through its data (a set of
// volumes) serves every seek within the range.
class TAbUnzipSubsetStream : public Stream {
 public:
  // The range starts at the source's current position and spans length bytes.
  TAbUnzipSubsetStream(Stream& source, std::int64_t length);

  // At most what is left of the range; the result is what the source delivered.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Raises EAbException "TAbUnzipSubsetStream.Write not supported".
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Clamps the new position into the range; the source follows at the next read. An origin
  // other than the three leaves the position as it is.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  Stream& source_;
  std::int64_t start_;      // absolute position of the range's first byte in the source
  std::int64_t current_;    // absolute position of the next byte to read
  std::int64_t source_at_;  // absolute position where the view left the source
  std::int64_t end_;        // absolute position just after the range
};

}  // namespace kovlin
