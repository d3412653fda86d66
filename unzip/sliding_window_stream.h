// The output side of the older decoders (reduce, implode): a stream written only at its end that
// keeps the most recent 32 to 40 KiB readable, so a decoder copies its back-references out of
// what it already produced without rereading the destination.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/stream.h"

namespace kovlin {

// Five chunks of 8 KiB: chunk 4 is being filled, chunks 0 to 3 hold the 32 KiB before it. When
// chunk 4 is full the oldest chunk goes to the target at its absolute position and its buffer
// becomes the new chunk 4 (buffers rotate, bytes are not moved). Every byte thus reaches the
// target exactly once and in order, so a TAbUnzipOutputStream target counts the right CRC-32.
//
// Failures raise the base Exception with the texts of error codes 80 to 84. The target is not
// owned; it is moved to position 0 on creation.
class TabSlidingWindowStream : public Stream {
 public:
  static constexpr int kChunkSize = 8192;
  static constexpr int kChunkCount = 5;
  static constexpr int kWindowSize = kChunkSize * kChunkCount;         // 40960
  static constexpr int kHistorySize = kChunkSize * (kChunkCount - 1);  // 32768
  // The most one read or write moves.
  static constexpr int kMaxTransfer = kHistorySize;

  explicit TabSlidingWindowStream(Stream& target);
  // Flushes when Flush was not called; failures cannot be reported here and are lost.
  ~TabSlidingWindowStream() override;

  // Appends at most 32768 bytes and returns that number. Raises when the position is not at
  // the end.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // At most 32768 bytes from the position, and never past the end.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Any position from the oldest byte still held (never before 0) to the end.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Writes what the target has not received yet. Call it once the decoder is done, to see its
  // failures; the stream takes no writes afterwards.
  void Flush();

 private:
  void Slide();
  void WriteChunk(int index);

  std::array<std::unique_ptr<std::uint8_t[]>, kChunkCount> chunks_;
  std::int64_t window_start_ = -kHistorySize;  // absolute position of chunk 0's first byte
  int last_chunk_fill_ = 0;                    // bytes used in chunk 4
  int current_chunk_ = kChunkCount - 1;        // chunk of the position
  int offset_in_chunk_ = 0;
  int offset_in_window_ = kHistorySize;  // position - window start
  std::int64_t size_ = 0;                // bytes written so far
  bool dirty_ = false;
  bool flushed_ = false;
  Stream& target_;
};

}  // namespace kovlin
