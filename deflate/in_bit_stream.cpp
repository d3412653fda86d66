/*
 * Reads compressed data as an LSB-first bit stream. Source bytes go into a buffer and are taken
 * four at a time into a 32-bit accumulator; fields are cut from the accumulator's low end, topped
 * up from the next word when a field reaches past it. buffer_origin_ is the source offset of
 * buffer byte 0, read_position_ the next unread byte, and bits_left_ the unconsumed accumulator
 * bits. PeekBits must precede DiscardBits, ReadBuffer needs byte alignment (AlignToByte), and the
 * destructor seeks the source to the first byte not consumed.
 */
#include "deflate/in_bit_stream.h"

#include <algorithm>
#include <cstring>

#include "deflate/deflate_exceptions.h"
#include "deflate/deflate_helper.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

// A shift by 32 is undefined for a 32-bit value, so the full count is handled separately.
constexpr std::uint32_t LowBitsMask(int count) {
  return count >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << count) - 1;
}

}  // namespace

TAbDfInBitStream::TAbDfInBitStream(Stream* stream, std::int64_t stream_size,
                                   std::function<void(int)> on_progress)
    : buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)), stream_(stream) {
  Assert(stream != nullptr,
         "TAbDfInBitStream.Create: Cannot create a bit stream wrapping a nil stream");
  // Progress needs both a handler and a positive size; otherwise on_progress_ stays empty and
  // FillBuffer reports nothing.
  if (on_progress && stream_size > 0) {
    on_progress_ = std::move(on_progress);
    stream_size_ = stream_size;
  }
  buffer_origin_ = stream_->Position();
}

TAbDfInBitStream::~TAbDfInBitStream() {
  // The consumed bits end inside the byte at (bit position - 1) / 8; the source continues after
  // it. Right after a refill the accumulator's bits lie before the buffer's first byte, so the
  // position counts from the stream's start. A failing seek cannot be reported from here.
  const std::int64_t bit_position =
      buffer_origin_ * 8 + static_cast<std::int64_t>(read_position_) * 8 - bits_left_;
  try {
    // Rounding up skips a partly consumed byte: origin 100, read position 8 and 13 bits left give
    // 851 consumed bits, and the seek goes to byte (851 + 7) / 8 = 107.
    stream_->Seek((bit_position + 7) / 8, soBeginning);
  } catch (...) {
  }
}

// Little-endian, so the earliest stream byte lands in the low eight bits, where fields are taken
// from; position + 4 must not pass buffer_end_.
std::uint32_t TAbDfInBitStream::LoadWord(std::size_t position) const {
  const std::uint8_t* p = buffer_.get() + position;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool TAbDfInBitStream::FillBuffer() {
  // With fewer than four bytes left, the leftover is moved to the front, and buffer_origin_
  // advances by the bytes dropped so it still names byte 0's source offset.
  Assert(buffer_end_ - read_position_ < 4,
         "TAbDfInBitStream.ibsFillBuffer: the buffer should be almost empty");
  const std::size_t leftover = buffer_end_ - read_position_;
  std::memmove(buffer_.get(), buffer_.get() + read_position_, leftover);
  buffer_origin_ += static_cast<std::int64_t>(read_position_);
  read_position_ = 0;
  buffer_end_ = leftover;

  // Keep reading until a whole word is there: a source may hand over a byte at a time. Only a read
  // that returns nothing means the data has ended; then the last word is completed with zeros.
  std::int64_t bytes_read = 0;
  bool exhausted = false;
  while (buffer_end_ < 4) {
    const std::int64_t got = stream_->Read(buffer_.get() + buffer_end_,
                                           static_cast<std::int64_t>(kBufferSize - buffer_end_));
    if (got <= 0) {
      exhausted = true;
      break;
    }
    buffer_end_ += static_cast<std::size_t>(got);
    bytes_read += got;
  }
  // The loop ends early only with 0 to 3 bytes buffered, so padding rounds them up to one word (2
  // bytes get 2 zero bytes); with 0 bytes FillBuffer returns false.
  if (exhausted && buffer_end_ % 4 != 0) {
    const std::size_t padding = 4 - buffer_end_ % 4;
    std::memset(buffer_.get() + buffer_end_, 0, padding);
    buffer_end_ += padding;
  }

  if (on_progress_) {
    // byte_count_ totals the source bytes read across all refills, padding excluded, and is
    // measured against stream_size_.
    byte_count_ += bytes_read;
    on_progress_(ProgressPercent(byte_count_, stream_size_));
  }
  return buffer_end_ != 0;
}

bool TAbDfInBitStream::NextWord(std::uint32_t& word) {
  // False only when the source is exhausted and not one byte is left buffered.
  if (buffer_end_ - read_position_ < 4 && !FillBuffer()) return false;
  word = LoadWord(read_position_);
  read_position_ += 4;
  return true;
}

std::uint32_t TAbDfInBitStream::PeekBits(int count) {
  Assert(count >= 1 && count <= 32,
         "TAbDfInBitStream.PeekBits: count of bits must be between 1 and 32 inclusive");
  // Remembered so that DiscardBits can check it drops no more than was looked at.
  peek_count_ = count;
  if (count <= bits_left_) return accumulator_ & LowBitsMask(count);
  // The accumulator's bits above bits_left_ are zero, so at the end of the data it is returned
  // whole: the remaining bits followed by zeros.
  if (buffer_end_ - read_position_ < 4 && !FillBuffer()) return accumulator_;
  const std::uint32_t word = LoadWord(read_position_);
  // The word is only looked at; read_position_ stays, so a later discard or read takes it. With 5
  // bits left and count 9, the word's low 4 bits go above the 5.
  return accumulator_ | ((word & LowBitsMask(count - bits_left_)) << bits_left_);
}

void TAbDfInBitStream::DiscardBits(int count) {
  if (count < 1 || count > 32) {
    throw EAbInternalInflateError(
        "count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.DiscardBits]");
  }
  // peek_count_ is reset, so a second discard without a new peek fails this check.
  Assert(count <= peek_count_, "TAbDfInBitStream.DiscardBits: discarding more bits than peeked");
  peek_count_ = 0;
  if (count <= bits_left_) {
    accumulator_ >>= count;
    bits_left_ -= count;
    return;
  }
  std::uint32_t word;
  // If PeekBits ran out of data and returned only the accumulator, discarding past those bits
  // throws here.
  if (!NextWord(word)) {
    throw EAbInternalInflateError(
        "no more compressed data in stream [TAbDfInBitStream.DiscardBits]");
  }
  const int from_word = count - bits_left_;
  // from_word is 32 only when the accumulator was empty and all 32 bits are dropped; the word is
  // then used up and the undefined shift is avoided.
  accumulator_ = from_word >= 32 ? 0 : word >> from_word;
  bits_left_ = 32 - from_word;
}

bool TAbDfInBitStream::ReadBit() {
  // A whole word is loaded at once, so it serves the next 32 single-bit reads.
  if (bits_left_ == 0) {
    std::uint32_t word;
    if (!NextWord(word)) {
      throw EAbInternalInflateError("no more compressed data in stream [TAbDfInBitStream.ReadBit]");
    }
    accumulator_ = word;
    bits_left_ = 32;
  }
  const bool bit = (accumulator_ & 1) != 0;
  accumulator_ >>= 1;
  --bits_left_;
  return bit;
}

std::uint32_t TAbDfInBitStream::ReadBits(int count) {
  // At most 16 bits, so from_word never exceeds 16 and the word shifts stay defined.
  if (count < 1 || count > 16) {
    throw EAbInternalInflateError(
        "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  }
  if (count <= bits_left_) {
    const std::uint32_t result = accumulator_ & LowBitsMask(count);
    accumulator_ >>= count;
    bits_left_ -= count;
    return result;
  }
  std::uint32_t word;
  if (!NextWord(word)) {
    throw EAbInternalInflateError("no more compressed data in stream [TAbDfInBitStream.ReadBits]");
  }
  // With 3 bits left and count 5, from_word is 2: the word's low 2 bits go above the 3 old ones,
  // and 30 bits remain.
  const int from_word = count - bits_left_;
  const std::uint32_t result = accumulator_ | ((word & LowBitsMask(from_word)) << bits_left_);
  accumulator_ = word >> from_word;
  bits_left_ = 32 - from_word;
  return result;
}

void TAbDfInBitStream::AlignToByte() {
  // Words start on byte boundaries and bits_left_ counts down from 32, so bits_left_ % 8 is what
  // remains of the current byte: 13 bits left drops 5, keeping 8.
  const int drop = bits_left_ % 8;
  accumulator_ >>= drop;
  bits_left_ -= drop;
}

void TAbDfInBitStream::ReadBuffer(void* destination, std::int64_t count) {
  Assert(bits_left_ % 8 == 0,
         "TAbDfInBitStream.ReadBuffer. cannot read a buffer unless the stream is byte-aligned");
  auto* out = static_cast<std::uint8_t*>(destination);
  // Whole bytes still in the accumulator come first, lowest first, because they precede
  // read_position_ in the stream.
  for (; bits_left_ > 0 && count > 0; --count) {
    *out++ = static_cast<std::uint8_t>(accumulator_);
    accumulator_ >>= 8;
    bits_left_ -= 8;
  }
  while (count > 0) {
    // Refills only once the buffer is drained, which meets FillBuffer's need for fewer than four
    // bytes left.
    if (read_position_ == buffer_end_ && !FillBuffer()) {
      throw EAbInternalInflateError(
          "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]");
    }
    const std::size_t piece =
        std::min(buffer_end_ - read_position_, static_cast<std::size_t>(count));
    std::memcpy(out, buffer_.get() + read_position_, piece);
    out += piece;
    read_position_ += piece;
    count -= static_cast<std::int64_t>(piece);
  }
}

void TAbDfInBitStream::SkipFromCursor(const Cursor& cursor, std::size_t bit_count) {
  peek_count_ = 0;
  // The skip counts from the saved cursor, not from the current state; inside the cursor's
  // accumulator a shift is enough (32 bits skipped from 32 left gives 0).
  if (bit_count <= static_cast<std::size_t>(cursor.bits_left)) {
    read_position_ = cursor.position;
    bits_left_ = cursor.bits_left - static_cast<int>(bit_count);
    accumulator_ = bit_count >= 32 ? 0 : cursor.accumulator >> bit_count;
    return;
  }
  // Words are taken only when a field needs bits beyond the accumulator, so a field that ends
  // exactly on a word boundary leaves the next word in the buffer.
  const std::size_t from_buffer = bit_count - static_cast<std::size_t>(cursor.bits_left);
  // E.g. 5 bits in the cursor's accumulator and bit_count 45: 40 bits come from the buffer, that
  // is 2 words, so read_position_ moves 8 bytes and 24 bits of the second word remain, shifted
  // down by 8.
  const std::size_t words = (from_buffer + 31) / 32;
  read_position_ = cursor.position + 4 * words;
  bits_left_ = static_cast<int>(32 * words - from_buffer);
  accumulator_ = bits_left_ == 0 ? 0 : LoadWord(read_position_ - 4) >> (32 - bits_left_);
  // Nothing is refilled here, so the skipped words must already be in the buffer.
  Assert(read_position_ <= buffer_end_, "TAbDfInBitStream.SkipFromCursor: past the buffered data");
}

}  // namespace kovlin
