/*
 * Gathers writes in memory and passes them to the target in large blocks; writes and copies as
 * large as the buffer skip it after a flush. The view tracks its own position, so asking for it
 * needs no flush, while each real seek, resize and explicit Flush pushes the kept bytes out first.
 * A failed transfer marks the view broken, and every later write, copy or flush then throws.
 */
#include "platform/write_behind_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"

namespace kovlin {

WriteBehindStream::WriteBehindStream(Stream& target, std::int64_t buffer_size)
    : target_(target),
      buffer_(static_cast<std::size_t>(std::max<std::int64_t>(buffer_size, 1))),
      position_(target.Position()) {}

std::int64_t WriteBehindStream::Read(void*, std::int64_t) { return 0; }

std::int64_t WriteBehindStream::Write(const void* buffer, std::int64_t count) {
  if (broken_) throw StreamError("Stream write error");
  if (count <= 0) return 0;
  const auto capacity = static_cast<std::int64_t>(buffer_.size());
  // Flushing first keeps the order: kept bytes reach the target before the new ones.
  if (kept_ + count > capacity) Flush();
  if (count >= capacity) {
    // A write as large as the buffer gains nothing from the copy.
    PassOn(buffer, count);
  } else {
    std::memcpy(buffer_.data() + kept_, buffer, static_cast<std::size_t>(count));
    kept_ += count;
  }
  position_ += count;
  return count;
}

std::int64_t WriteBehindStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (origin == soCurrent && offset == 0) return position_;
  Flush();
  const std::int64_t result = target_.Seek(offset, origin);
  // The view's position is read back from the target after the move, so the two agree again.
  position_ = target_.Position();
  return result;
}

void WriteBehindStream::SetSize(std::int64_t new_size) {
  Flush();
  target_.SetSize(new_size);
  position_ = target_.Position();
}

std::int64_t WriteBehindStream::CopyFrom(Stream& source, std::int64_t count) {
  if (broken_) throw StreamError("Stream write error");
  if (count <= 0) return Stream::CopyFrom(source, count);
  const auto capacity = static_cast<std::int64_t>(buffer_.size());
  if (kept_ + count > capacity) Flush();
  if (count >= capacity) {
    try {
      target_.CopyFrom(source, count);
    } catch (...) {
      // The target stands where the copy stopped, and the view with it: nothing kept was lost,
      // it went out before the copy.
      position_ = target_.Position();
      throw;
    }
  } else {
    // A short source throws from ReadBuffer before kept_ moves, so bytes partly read into the
    // buffer stay uncounted.
    source.ReadBuffer(buffer_.data() + kept_, count);
    kept_ += count;
  }
  position_ += count;
  return count;
}

void WriteBehindStream::Flush() {
  if (broken_) throw StreamError("Stream write error");
  const std::int64_t count = kept_;
  // kept_ is zeroed before the transfer, so no block is passed on twice, even when the transfer
  // fails.
  kept_ = 0;
  PassOn(buffer_.data(), count);
}

void WriteBehindStream::PassOn(const void* bytes, std::int64_t count) {
  if (count == 0) return;
  try {
    target_.WriteBuffer(bytes, count);
  } catch (...) {
    broken_ = true;
    throw;
  }
}

}  // namespace kovlin
