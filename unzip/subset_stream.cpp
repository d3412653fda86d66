/*
 * Serves reads from a fixed byte range of the source: each read is cut to what is left of the
 * range, and the source is moved by a relative seek only when the noted position differs from
 * where the view left it. Seeks only clamp and note the position.
 */
#include "unzip/subset_stream.h"

#include <algorithm>
#include <limits>

#include "archive/errors.h"

namespace kovlin {
namespace {

// Lengths and offsets come from archive headers, which may hold anything: sums saturate
// instead of overflowing.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // An overflow can only go the way b points, so b's sign picks the bound: max + 1 gives max.
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

TAbUnzipSubsetStream::TAbUnzipSubsetStream(Stream& source, std::int64_t length)
    : source_(source),
      start_(source.Position()),
      current_(start_),
      source_at_(start_),
      end_(SaturatingAdd(start_, std::max<std::int64_t>(length, 0))) {}

std::int64_t TAbUnzipSubsetStream::Read(void* buffer, std::int64_t count) {
  count = std::min(count, end_ - current_);
  if (count <= 0) return 0;
  // Only the difference is passed to the source, never an absolute position.
  if (source_at_ != current_) {
    source_.Seek(current_ - source_at_, soCurrent);
    source_at_ = current_;
  }
  const std::int64_t got = source_.Read(buffer, count);
  // An empty or failed read leaves both positions as they were, so the next read starts from the
  // same byte.
  if (got > 0) {
    current_ += got;
    source_at_ = current_;
  }
  return got;
}

std::int64_t TAbUnzipSubsetStream::Write(const void*, std::int64_t) {
  throw EAbException("TAbUnzipSubsetStream.Write not supported");
}

std::int64_t TAbUnzipSubsetStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t position = current_;
  switch (origin) {
    case soBeginning:
      position = SaturatingAdd(start_, offset);
      break;
    case soCurrent:
      position = SaturatingAdd(current_, offset);
      break;
    case soEnd:
      position = SaturatingAdd(end_, offset);
      break;
    default:
      break;
  }
  // For 100 bytes at 500: Seek(-10, soEnd) gives 590 and returns 90; Seek(200, soBeginning) clamps
  // to 600 and returns 100.
  current_ = std::clamp(position, start_, end_);
  return current_ - start_;
}

}  // namespace kovlin
