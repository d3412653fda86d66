// Writes deflate's bit fields, least-significant bit first (RFC 1951, section 3.1.1), into a
// stream through a 16 KiB buffer, and whole byte runs (stored blocks) once byte-aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/stream.h"

namespace kovlin {

class TAbDfOutBitStream {
 public:
  // Bytes handed to the stream at a time.
  static constexpr std::size_t kBufferSize = 16384;

  // The stream is not owned. A null stream is a precondition failure.
  explicit TAbDfOutBitStream(Stream* stream);
  // Writes what Finish would have written, swallowing any failure: an encoder that stops on an
  // exception leaves in the destination everything it had produced.
  ~TAbDfOutBitStream();
  TAbDfOutBitStream(const TAbDfOutBitStream&) = delete;
  TAbDfOutBitStream& operator=(const TAbDfOutBitStream&) = delete;

  // Appends the low count bits of bits; count 1..16, and bits has no bit at or above count.
  void WriteBits(std::uint32_t bits, int count);
  // Pads the pending bits with zero bits up to the next byte boundary.
  void AlignToByte();
  // Writes whole bytes at a byte-aligned position, then hands everything buffered to the stream.
  void WriteBuffer(const void* source, std::int64_t count);
  // Hands the buffered bytes to the stream; a stream that takes fewer raises
  // EAbInternalDeflateError.
  void obsEmptyBuffer();
  // Ends the bit stream: pads to a byte boundary and hands every byte to the stream.
  void Finish();

  // The fast path: Put appends up to kMaxPutBits bits without any check, and Flush moves the
  // accumulator's whole bytes into the buffer. Between two flushes at most kMaxPutBits bits in all
  // may be put (a flush leaves at most 7 bits pending, so the 64-bit accumulator never overflows).
  static constexpr unsigned kMaxPutBits = 56;
  void Put(std::uint64_t bits, unsigned count) {
    accumulator_ |= bits << bit_count_;
    bit_count_ += count;
  }
  void Flush() {
    // Stores all eight bytes of the accumulator and keeps the ones that were whole; the slack
    // behind the buffer takes the rest.
    const std::uint64_t word = accumulator_;
    std::memcpy(buffer_.get() + position_, &word, sizeof word);
    const unsigned whole_bytes = bit_count_ >> 3;
    position_ += whole_bytes;
    accumulator_ >>= whole_bytes * 8;  // at most 63 bits were pending, so at most 7 bytes
    bit_count_ &= 7;
    if (position_ >= kBufferSize) HandOverFullBuffer();
  }

  // The same fast path with the writer's state held in locals (so in registers) for the length
  // of a loop: the stream is up to date again when the cursor is destroyed.
  class Cursor {
   public:
    explicit Cursor(TAbDfOutBitStream& stream)
        : stream_(stream),
          accumulator_(stream.accumulator_),
          bit_count_(stream.bit_count_),
          next_(stream.buffer_.get() + stream.position_),
          end_(stream.buffer_.get() + kBufferSize) {}
    ~Cursor() { GiveBack(); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    void Put(std::uint64_t bits, unsigned count) {
      accumulator_ |= bits << bit_count_;
      bit_count_ += count;
    }
    void Flush() {
      const std::uint64_t word = accumulator_;
      std::memcpy(next_, &word, sizeof word);
      const unsigned whole_bytes = bit_count_ >> 3;
      next_ += whole_bytes;
      accumulator_ >>= whole_bytes * 8;
      bit_count_ &= 7;
      if (next_ >= end_) HandOver();
    }

   private:
    void GiveBack() {
      stream_.accumulator_ = accumulator_;
      stream_.bit_count_ = bit_count_;
      stream_.position_ = static_cast<std::size_t>(next_ - stream_.buffer_.get());
    }
    void HandOver() {
      GiveBack();
      stream_.HandOverFullBuffer();
      next_ = stream_.buffer_.get() + stream_.position_;
    }

    TAbDfOutBitStream& stream_;
    std::uint64_t accumulator_;
    unsigned bit_count_;
    std::uint8_t* next_;
    std::uint8_t* const end_;
  };

 private:
  // Room behind the buffer for one 8-byte store started just before its end.
  static constexpr std::size_t kSlack = 8;

  // Hands kBufferSize bytes to the stream and moves the few bytes behind them to the front.
  void HandOverFullBuffer();
  // Hands count bytes from the buffer's start to the stream, raising when it takes fewer.
  void HandOver(std::size_t count);

  std::uint64_t accumulator_ = 0;  // pending bits, the next one in bit 0
  unsigned bit_count_ = 0;         // number of pending bits
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t position_ = 0;  // bytes in the buffer
  Stream* stream_;
  bool finished_ = false;
};

}  // namespace kovlin
