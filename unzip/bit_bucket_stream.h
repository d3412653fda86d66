// A sink that throws its data away but keeps a ring of the most recent bytes, which can still be
// sought to and read back. A test run decodes into it: the decoder's output is counted and
// checked, while the memory used stays the same however large the entry is.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stream.h"

namespace kovlin {

class TAbBitBucketStream : public Stream {
 public:
  static constexpr std::int32_t kDefaultRingSize = 32768;
  // Added to every ring size.
  static constexpr std::int32_t kRingSlack = 1024;

  // The ring holds the requested size when it is 4096, 8192 or 32768, else 32768; plus 1024.
  explicit TAbBitBucketStream(std::int32_t requested_size = kDefaultRingSize);

  // Appends at the end, wherever the position was; the position moves to the new end. Always
  // takes everything.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Reads count bytes from the position. More than lie between the position and the end raises
  // EAbBBSReadTooManyBytes.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // To a position still held in the ring: after size - ring size, not before 0 and not after
  // the end (EAbBBSSeekOutsideBuffer). An unknown origin raises EAbBBSInvalidOrigin.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  std::int32_t RingSize() const { return ring_size_; }

 private:
  // One write of at most the ring size.
  void Append(const std::uint8_t* bytes, std::int32_t count);

  std::unique_ptr<std::uint8_t[]> ring_;  // not zero-filled: only written bytes are ever read
  std::int32_t ring_size_;
  std::int32_t read_offset_ = 0;  // ring offset of the byte at the position
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;  // total bytes written
  std::int32_t tail_ = 0;  // ring offset where the next written byte goes
};

}  // namespace kovlin
