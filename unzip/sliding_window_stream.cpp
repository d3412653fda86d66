/*
 * Keeps the latest output in a window of equal chunks so a decoder can seek back and reread it,
 * while older bytes go out to the target. Writes only append at the end, into the last chunk; when
 * that fills, Slide writes the first chunk to the target at its file offset and rotates its buffer
 * to the end as a fresh last chunk. Reads and seeks stay within the window, never before
 * window_start_ or past size_. Flush writes every chunk once at the end, skipping those lying
 * before position 0.
 */
#include "unzip/sliding_window_stream.h"

#include <algorithm>
#include <cstring>

#include "archive/errors.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

[[noreturn]] void Fail(int code) { throw Exception(ErrorCodeText(code)); }

}  // namespace

TabSlidingWindowStream::TabSlidingWindowStream(Stream& target) : target_(target) {
  for (auto& chunk : chunks_) chunk = std::make_unique<std::uint8_t[]>(kChunkSize);  // zeroed
  target_.Seek(0, soBeginning);
}

TabSlidingWindowStream::~TabSlidingWindowStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot raise; a caller that must know calls Flush itself.
  }
}

std::int64_t TabSlidingWindowStream::Write(const void* buffer, std::int64_t count) {
  Assert(!flushed_, "TabSlidingWindowStream.Write: the stream was flushed");
  // Only a write at the current end is accepted: after a Seek back, the caller must seek to the
  // end before writing again.
  if (window_start_ + offset_in_window_ != size_) Fail(AbSlidingWriteNotAtEnd);
  // The return value tells the caller how many bytes were taken.
  count = std::min<std::int64_t>(count, kMaxTransfer);
  if (count <= 0) return 0;

  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t left = count;
  int piece = static_cast<int>(std::min<std::int64_t>(left, kChunkSize - offset_in_chunk_));
  // The first piece fills the rest of the last chunk from offset_in_chunk_; each further piece
  // starts a new chunk after a Slide.
  std::memcpy(chunks_[4].get() + offset_in_chunk_, in, static_cast<std::size_t>(piece));
  int end = offset_in_chunk_ + piece;
  dirty_ = true;
  in += piece;
  left -= piece;
  while (left > 0) {
    Slide();
    piece = static_cast<int>(std::min<std::int64_t>(left, kChunkSize));
    std::memcpy(chunks_[4].get(), in, static_cast<std::size_t>(piece));
    end = piece;
    in += piece;
    left -= piece;
  }

  offset_in_chunk_ = end;
  // The last chunk begins kHistorySize bytes into the window, so this is the end's offset within
  // the window.
  offset_in_window_ = end + kHistorySize;
  current_chunk_ = kChunkCount - 1;
  last_chunk_fill_ = end;
  size_ += count;
  // A full last chunk slides at once, so the next write always has room: writing exactly
  // kChunkSize bytes at offset 0 gives end = kChunkSize, skips the loop and slides here.
  if (offset_in_chunk_ == kChunkSize) Slide();
  return count;
}

std::int64_t TabSlidingWindowStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t position = window_start_ + offset_in_window_;
  // Clamped to the bytes between the position and size_, so a read at the end returns 0.
  count = std::min({count, std::int64_t{kMaxTransfer}, size_ - position});
  if (count <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::int64_t left = count; left > 0;) {
    const int piece = static_cast<int>(std::min<std::int64_t>(left, kChunkSize - offset_in_chunk_));
    std::memcpy(out, chunks_[static_cast<std::size_t>(current_chunk_)].get() + offset_in_chunk_,
                static_cast<std::size_t>(piece));
    out += piece;
    left -= piece;
    offset_in_window_ += piece;
    // Recomputed from offset_in_window_, so a piece that ends a chunk moves the next piece into
    // the following chunk.
    current_chunk_ = offset_in_window_ / kChunkSize;
    offset_in_chunk_ = offset_in_window_ % kChunkSize;
  }
  return count;
}

std::int64_t TabSlidingWindowStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base;
  switch (origin) {
    case soBeginning:
      base = 0;
      break;
    case soCurrent:
      base = window_start_ + offset_in_window_;
      break;
    case soEnd:
      base = size_;
      break;
    default:
      Fail(AbSlidingInvalidOrigin);
  }
  std::int64_t position;
  // The overflow check stops offsets such as soEnd with the largest int64 from wrapping; bytes
  // before the window are already on the target and cannot be reached.
  if (__builtin_add_overflow(base, offset, &position) ||
      position < std::max<std::int64_t>(window_start_, 0) || position > size_) {
    Fail(AbSlidingInvalidPosition);
  }
  // Fits in int because position lies within the window.
  offset_in_window_ = static_cast<int>(position - window_start_);
  current_chunk_ = offset_in_window_ / kChunkSize;
  offset_in_chunk_ = offset_in_window_ % kChunkSize;
  return position;
}

void TabSlidingWindowStream::Flush() {
  flushed_ = true;
  // A stream never written leaves the target untouched.
  if (!dirty_) return;
  // Cleared first: a flush that fails half-way is not repeated by the destructor, so no byte
  // reaches the target twice.
  dirty_ = false;
  for (int i = 0; i < kChunkCount; ++i) WriteChunk(i);
}

void TabSlidingWindowStream::Slide() {
  // Chunk 0 leaves the window for good, so it is written out before its buffer becomes the new
  // last chunk.
  WriteChunk(0);
  std::rotate(chunks_.begin(), chunks_.begin() + 1, chunks_.end());
  window_start_ += kChunkSize;
  offset_in_chunk_ = 0;
  offset_in_window_ = kHistorySize;
  current_chunk_ = kChunkCount - 1;
  last_chunk_fill_ = 0;
}

void TabSlidingWindowStream::WriteChunk(int index) {
  const std::int64_t offset = window_start_ + std::int64_t{index} * kChunkSize;
  // While the window starts below zero its leading chunks stand for no output and are not written.
  if (offset < 0) return;  // the zeroed history before position 0
  if (target_.Seek(offset, soBeginning) == -1) Fail(AbSlidingChunkSeekFailed);
  // Only the last chunk can be partly filled; a chunk at a non-negative offset earlier in the
  // window was filled before it slid there.
  const std::int64_t length = index == kChunkCount - 1 ? last_chunk_fill_ : kChunkSize;
  if (target_.Write(chunks_[static_cast<std::size_t>(index)].get(), length) != length) {
    Fail(AbSlidingChunkWriteFailed);
  }
}

}  // namespace kovlin
