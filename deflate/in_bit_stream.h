// Reads the LSB-first bit fields of deflate data from a stream, through a 16384-byte buffer and a
// 32-bit accumulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/stream.h"

namespace kovlin {

class TAbDfInBitStream {
 public:
  static constexpr std::size_t kBufferSize = 16384;

  // Reads from stream (not owned), which must not be null. The progress event is kept only when it
  // is set and stream_size (the 100 percent mark) is positive; it is called after every refill.
  TAbDfInBitStream(Stream* stream, std::int64_t stream_size, std::function<void(int)> on_progress);
  // Positions the source just after the last byte of which any bit was consumed, so a reader of
  // trailing records starts there.
  ~TAbDfInBitStream();
  TAbDfInBitStream(const TAbDfInBitStream&) = delete;
  TAbDfInBitStream& operator=(const TAbDfInBitStream&) = delete;

  // The next count (1..32) bits, first bit in bit 0, without consuming them; bits past the end of
  // the data read as zero.
  std::uint32_t PeekBits(int count);
  // Consumes count (1..32, at most the last peek's count) bits after a peek.
  void DiscardBits(int count);
  bool ReadBit();
  // Returns and consumes the next count (1..16) bits.
  std::uint32_t ReadBits(int count);
  // Drops the bits up to the next byte boundary.
  void AlignToByte();
  // Copies count bytes from a byte-aligned position: the accumulator's whole bytes first.
  void ReadBuffer(void* destination, std::int64_t count);

  // Direct access for a decoder that reads the buffer itself (the inflate fast loop): the buffered
  // bytes, the read position in them, and the accumulator holding the bits just before it.
  struct Cursor {
    const std::uint8_t* data;
    std::size_t position;
    std::size_t end;
    std::uint32_t accumulator;
    int bits_left;
  };
  Cursor GetCursor() const {
    return {buffer_.get(), read_position_, buffer_end_, accumulator_, bits_left_};
  }
  // Leaves the reader exactly as if bit_count bits had been discarded one field at a time since
  // cursor was taken. The caller stays within the bytes the cursor showed, so no refill is due.
  void SkipFromCursor(const Cursor& cursor, std::size_t bit_count);

 private:
  // Moves the 0-3 unread bytes to the front and reads more; false when nothing at all is left.
  bool FillBuffer();
  // Takes the next 32-bit word, refilling first when fewer than 4 bytes remain; false when the
  // data is used up.
  bool NextWord(std::uint32_t& word);
  std::uint32_t LoadWord(std::size_t position) const;

  std::uint32_t accumulator_ = 0;
  int bits_left_ = 0;
  std::size_t buffer_end_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t read_position_ = 0;
  std::int64_t byte_count_ = 0;
  // The stream offset of buffer_[0]; zero bytes appended at the end of the data have offsets too.
  std::int64_t buffer_origin_ = 0;
  std::function<void(int)> on_progress_;
  int peek_count_ = 0;
  Stream* stream_;
  std::int64_t stream_size_ = 0;
};

}  // namespace kovlin
