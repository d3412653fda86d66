/*
 * Builds the base stream's derived operations on the three primitives Read, Write and Seek, and
 * keeps a memory stream in a growable vector. Exact transfers turn a short count into StreamError.
 * The write path raises through FailWrite so a subclass can name the cause.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"

namespace kovlin {

void Stream::SetSize(std::int64_t) { throw StreamError("Stream size cannot be changed"); }

std::int64_t Stream::Size() {
  // Costs three seeks, so the stream must be able to seek to its end and back.
  const std::int64_t position = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void Stream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw StreamError("Stream read error");
}

void Stream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) FailWrite();
}

void Stream::FailWrite() { throw StreamError("Stream write error"); }

std::int64_t Stream::CopyFrom(Stream& source, std::int64_t count) {
  // A count of 0 rewinds the source and copies all of it: a 10-byte source gives 10 bytes from
  // offset 0.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t kChunk = 64 * 1024;
  // The buffer holds at least one byte and at most 64 KiB; a copy of 100 KiB runs as 64 KiB, then
  // 36 KiB.
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::clamp<std::int64_t>(count, 1, kChunk)));
  std::int64_t left = count;
  while (left > 0) {
    const std::int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

std::int64_t MemoryStream::Read(void* buffer, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  // A position that a seek left before 0, or at or past the end, reads nothing.
  if (count <= 0 || position_ < 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t MemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const std::int64_t end = position_ + count;
  // Writing past the end grows the vector, and resize fills any gap left by a seek past the end
  // with zeros.
  if (end > static_cast<std::int64_t>(data_.size())) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      position_ += offset;
      break;
    case soEnd:
      position_ = static_cast<std::int64_t>(data_.size()) + offset;
      break;
    default:
      break;
  }
  return position_;
}

void MemoryStream::SetSize(std::int64_t new_size) {
  data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(new_size, 0)));
  if (position_ > new_size) position_ = new_size;
}

}  // namespace kovlin
