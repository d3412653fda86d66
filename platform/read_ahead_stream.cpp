/*
 * Serves reads from one cached piece of the source and refills it at the view's own position when
 * a read falls outside it. Reads at least a piece long skip the cache. Seeks move only the view's
 * position, so the source is sought again before each read from it.
 */
#include "platform/read_ahead_stream.h"

#include <algorithm>
#include <cstring>

namespace kovlin {

// A piece size below 1 becomes 1, so a refill always asks for at least one byte.
ReadAheadStream::ReadAheadStream(Stream& source, std::int64_t piece_size)
    : source_(source),
      piece_(static_cast<std::size_t>(std::max<std::int64_t>(piece_size, 1))),
      piece_start_(source.Position()),
      position_(piece_start_) {}

std::int64_t ReadAheadStream::Read(void* buffer, std::int64_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t offset = position_ - piece_start_;
    // The offset is negative after a seek back before the piece; the piece is then refilled or
    // skipped.
    if (offset >= 0 && offset < piece_filled_) {
      const std::int64_t n = std::min(count - done, piece_filled_ - offset);
      std::memcpy(out + done, piece_.data() + offset, static_cast<std::size_t>(n));
      done += n;
      position_ += n;
      continue;
    }
    const auto piece_size = static_cast<std::int64_t>(piece_.size());
    if (count - done >= piece_size) {
      // A read as large as a piece gains nothing from the copy.
      if (source_.Seek(position_, soBeginning) != position_) break;
      const std::int64_t n = source_.Read(out + done, count - done);
      if (n <= 0) break;
      done += n;
      position_ += n;
      continue;
    }
    piece_start_ = position_;
    piece_filled_ = 0;
    if (source_.Seek(position_, soBeginning) != position_) break;
    piece_filled_ = std::max<std::int64_t>(0, source_.Read(piece_.data(), piece_size));
    // An empty refill, at the end or on failure, ends the loop, and the bytes already copied are
    // returned, possibly 0.
    if (piece_filled_ == 0) break;
  }
  return done;
}

std::int64_t ReadAheadStream::Write(const void*, std::int64_t) { return 0; }

std::int64_t ReadAheadStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t target = offset;
  if (origin == soCurrent) {
    target += position_;
  } else if (origin == soEnd) {
    if (size_ < 0) size_ = source_.Size();
    target += size_;
  }
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

}  // namespace kovlin
