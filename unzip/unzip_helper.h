// The decoders of the three oldest ZIP methods: shrinking (method 1, LZW with partial clearing),
// reducing (methods 2 to 5, follower sets in front of a run-length and back-reference stage) and
// imploding (method 6, sliding-dictionary copies coded with Shannon-Fano trees).
//
// One helper decodes one entry. It reads the entry's (already decrypted) bytes from the source
// and writes what they decode to into the destination; reduce and implode pass their output
// through a TabSlidingWindowStream, out of which they copy their back-references.
//
// Damaged data that stays inside the format's tables ends decoding quietly when the input ends
// (or, for reduce and implode, when the uncompressed size is reached); the CRC-32 check of the
// caller catches what came out wrong. Damaged data that would take a table beyond its bounds
// raises EAbReadError for the entry.
#pragma once

#include <array>
#include <cstdint>

#include "platform/stream.h"
#include "zip/zip_item.h"

namespace kovlin {

class TAbUnzipHelper {
 public:
  static constexpr int kOutputBufferSize = 32768;
  static constexpr int kInputBufferSize = 4096;

  // Neither stream is owned. Method 8 (none of the three) until the caller sets one.
  TAbUnzipHelper(Stream& source, Stream& destination);
  TAbUnzipHelper(const TAbUnzipHelper&) = delete;
  TAbUnzipHelper& operator=(const TAbUnzipHelper&) = delete;

  // The entry's values, as DecodeZipItem sets them.
  void SetMethod(std::uint8_t method) { method_ = method; }
  void SetUncompressedSize(std::int64_t size) { uncompressed_size_ = size; }
  // 1 = 4 KiB, 2 = 8 KiB.
  void SetDictionarySize(int dictionary) { dictionary_ = dictionary; }
  // 2 or 3: 3 when a literal tree is present.
  void SetTreeCount(int trees) { tree_count_ = trees; }

  // Decodes the whole entry. A method outside 1 to 6 raises EAbZipInvalidMethod.
  void Execute();

 private:
  // In unshrink.cpp, unreduce.cpp, explode.cpp.
  void Unshrink();
  void Unreduce();
  void Explode();

  // The next n bits (n <= 16) of the input, least significant bit first. Once the input has
  // ended the bits are zeros and InputEnded() is true; the decoders stop on it.
  std::uint32_t GetBits(int n) {
    while (bit_count_ < n) {
      bit_buffer_ |= std::uint32_t{NextByte()} << bit_count_;
      bit_count_ += 8;
    }
    const std::uint32_t value = bit_buffer_ & ((1u << n) - 1);
    bit_buffer_ >>= n;
    bit_count_ -= n;
    return value;
  }
  bool InputEnded() const { return input_ended_; }

  void PutByte(std::uint8_t byte) {
    output_[static_cast<std::size_t>(output_fill_++)] = byte;
    if (output_fill_ == kOutputBufferSize || bytes_flushed_ + output_fill_ == uncompressed_size_) {
      FlushOutput();
    }
  }
  // Bytes decoded so far: the absolute position of the next output byte.
  std::int64_t Total() const { return bytes_flushed_ + output_fill_; }
  // The byte decoded at an earlier position: zero before the start of the output, from the
  // output buffer when it is still there, else read back from the sliding window.
  std::uint8_t EarlierByte(std::int64_t position);

  std::uint8_t NextByte();
  void FlushOutput();

  Stream* writer_ = nullptr;  // the destination, or the sliding window over it
  Stream& destination_;
  std::int64_t uncompressed_size_ = 0;
  std::uint8_t method_ = 8;
  int dictionary_ = 0;
  int tree_count_ = 0;

  std::array<std::uint8_t, kOutputBufferSize> output_{};
  std::int64_t bytes_flushed_ = 0;
  int output_fill_ = 0;

  std::array<std::uint8_t, kInputBufferSize> input_{};
  int input_position_ = 0;  // next byte of input_, counted from 0
  int input_count_ = 0;
  bool input_ended_ = false;
  std::uint32_t bit_buffer_ = 0;  // unconsumed bits, the next one in bit 0
  int bit_count_ = 0;

  Stream& source_;
};

// The method table's decoder for methods 1 to 6: a helper set up from the entry's values.
void DecodeWithUnzipHelper(const TAbZipItem& item, Stream& data, Stream& output);

}  // namespace kovlin
