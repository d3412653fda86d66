/*
 * Bits gather least-significant first in a 64-bit accumulator, and Flush moves its whole bytes
 * into a 16 KiB buffer that has 8 bytes of slack behind it. A full buffer goes to the stream
 * through HandOver, which throws when the stream takes fewer bytes. Finish pads to a byte and
 * empties the buffer, and the destructor calls it unless finished_ is already set. A failed
 * HandOver also sets finished_.
 */
#include "deflate/out_bit_stream.h"

#include <algorithm>

#include "deflate/deflate_exceptions.h"
#include "platform/exceptions.h"

namespace kovlin {

TAbDfOutBitStream::TAbDfOutBitStream(Stream* stream)
    : buffer_(std::make_unique<std::uint8_t[]>(kBufferSize + kSlack)), stream_(stream) {
  Assert(stream != nullptr,
         "TAbDfOutBitStream.Create: Cannot create a bit stream wrapping a nil stream");
}

TAbDfOutBitStream::~TAbDfOutBitStream() {
  if (finished_) return;
  try {
    Finish();
  } catch (...) {
    // The exception that is unwinding the encoder is the one worth reporting.
  }
}

void TAbDfOutBitStream::WriteBits(std::uint32_t bits, int count) {
  Assert(count >= 1 && count <= 16, "TAbDfOutBitStream.WriteBits: aCount should be from 1 to 16");
  Assert((bits >> count) == 0, "TAbDfOutBitStream.WriteBits: aBits has more than aCount bits");
  Put(bits, static_cast<unsigned>(count));
  Flush();
}

void TAbDfOutBitStream::AlignToByte() {
  // The bits above the pending ones are zero already.
  bit_count_ = (bit_count_ + 7) & ~7u;
  Flush();
}

void TAbDfOutBitStream::WriteBuffer(const void* source, std::int64_t count) {
  Assert(bit_count_ % 8 == 0, "TAbDfOutBitStream.WriteBuffer: must be byte aligned");
  // This moves the pending whole bytes into the buffer first, so the raw bytes follow them in
  // order.
  Flush();
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  while (count > 0) {
    const auto room = static_cast<std::int64_t>(kBufferSize - position_);
    const std::int64_t piece = std::min(count, room);
    std::memcpy(buffer_.get() + position_, bytes, static_cast<std::size_t>(piece));
    position_ += static_cast<std::size_t>(piece);
    bytes += piece;
    count -= piece;
    if (position_ == kBufferSize) HandOverFullBuffer();
  }
  obsEmptyBuffer();
}

void TAbDfOutBitStream::obsEmptyBuffer() {
  HandOver(position_);
  position_ = 0;
}

void TAbDfOutBitStream::Finish() {
  // Set before the work, so that a throwing Finish is not repeated by the destructor.
  finished_ = true;
  AlignToByte();
  if (position_ > 0) obsEmptyBuffer();
}

void TAbDfOutBitStream::HandOverFullBuffer() {
  HandOver(kBufferSize);
  position_ -= kBufferSize;
  // Bytes past kBufferSize come from a Flush store that reached into the slack. For example, a
  // position of 16387 moves 3 bytes to the front.
  std::memmove(buffer_.get(), buffer_.get() + kBufferSize, position_);
}

void TAbDfOutBitStream::HandOver(std::size_t count) {
  if (count == 0) return;
  const std::int64_t taken = stream_->Write(buffer_.get(), static_cast<std::int64_t>(count));
  if (taken < static_cast<std::int64_t>(count)) {
    finished_ = true;  // nothing more goes to a stream that refused bytes
    throw EAbInternalDeflateError(
        "could not write to the output stream [TAbDfInBitStream.obsEmptyBuffer]");
  }
}

}  // namespace kovlin
