#include "unzip/bit_bucket_stream.h"

#include <algorithm>
#include <cstring>

#include "archive/errors.h"

namespace kovlin {

TAbBitBucketStream::TAbBitBucketStream(std::int32_t requested_size)
    : ring_size_((requested_size == 4096 || requested_size == 8192 || requested_size == 32768
                      ? requested_size
                      : kDefaultRingSize) +
                 kRingSlack) {
  ring_.reset(new std::uint8_t[static_cast<std::size_t>(ring_size_)]);
}

std::int64_t TAbBitBucketStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t left = count;
  // Of a write larger than the ring only the last ring-full survives; the pieces before it
  // still pass through, so the size counts every byte.
  while (left > ring_size_) {
    const auto piece =
        static_cast<std::int32_t>(std::min<std::int64_t>(ring_size_, left - ring_size_));
    Append(in, piece);
    in += piece;
    left -= piece;
  }
  Append(in, static_cast<std::int32_t>(left));
  return count;
}

void TAbBitBucketStream::Append(const std::uint8_t* bytes, std::int32_t count) {
  const std::int32_t first = std::min(count, ring_size_ - tail_);
  std::memcpy(ring_.get() + tail_, bytes, static_cast<std::size_t>(first));
  std::memcpy(ring_.get(), bytes + first, static_cast<std::size_t>(count - first));
  tail_ = (tail_ + count) % ring_size_;
  size_ += count;
  position_ = size_;
  read_offset_ = tail_;
}

std::int64_t TAbBitBucketStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // What lies between the position and the end is exactly what the ring holds after it.
  if (count > ring_size_ || count > size_ - position_) throw EAbBBSReadTooManyBytes(count);
  const auto wanted = static_cast<std::int32_t>(count);
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::int32_t first = std::min(wanted, ring_size_ - read_offset_);
  std::memcpy(out, ring_.get() + read_offset_, static_cast<std::size_t>(first));
  std::memcpy(out + first, ring_.get(), static_cast<std::size_t>(wanted - first));
  read_offset_ = (read_offset_ + wanted) % ring_size_;
  position_ += count;
  return count;
}

std::int64_t TAbBitBucketStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base;
  switch (origin) {
    case soBeginning:
      base = 0;
      break;
    case soCurrent:
      base = position_;
      break;
    case soEnd:
      if (offset == 0) {
        position_ = size_;
        read_offset_ = tail_;
        return size_;
      }
      base = size_;
      break;
    default:
      throw EAbBBSInvalidOrigin();
  }
  std::int64_t position;
  // Before 0 nothing was ever written: while the ring is not yet full its unwritten part would
  // otherwise be readable.
  if (__builtin_add_overflow(base, offset, &position) || position > size_ ||
      position <= size_ - ring_size_ || position < 0) {
    throw EAbBBSSeekOutsideBuffer();
  }
  position_ = position;
  read_offset_ = static_cast<std::int32_t>(tail_ - (size_ - position));
  if (read_offset_ < 0) read_offset_ += ring_size_;
  return position;
}

}  // namespace kovlin
