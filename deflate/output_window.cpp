#include "deflate/output_window.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "deflate/adler32.h"
#include "deflate/crc32.h"
#include "deflate/deflate_exceptions.h"

namespace kovlin {

TAbDfOutputWindow::TAbDfOutputWindow(Stream* destination, TAbLogger* log, bool test_only,
                                     std::uint32_t partial_size, bool use_crc32, bool deflate64)
    : checksum_(use_crc32 ? 0xFFFFFFFFu : 1u),
      log_(log),
      partial_size_(partial_size),
      stream_(destination),
      test_only_(test_only),
      use_crc32_(use_crc32) {
  // Behind the write point there is room for the longest copy that can start before it.
  const std::size_t write_point = deflate64 ? kWritePoint64 : kWritePoint;
  const std::size_t longest_copy = deflate64 ? kMaxMatchLength64 : kMaxMatchLength;
  buffer_ =
      std::make_unique_for_overwrite<std::uint8_t[]>(write_point + longest_copy + kOverwriteMargin);
  current_ = buffer_.get();
  write_point_ = buffer_.get() + write_point;
  (void)log_;
}

TAbDfOutputWindow::~TAbDfOutputWindow() {
  try {
    Flush();
  } catch (...) {
  }
}

std::int64_t TAbDfOutputWindow::ProducedCount() const {
  return written_count_ + (current_ - buffer_.get());
}

void TAbDfOutputWindow::WriteOut(std::size_t count) {
  if (count == 0) return;
  if (use_crc32_) {
    UpdateCrc32(checksum_, buffer_.get(), static_cast<std::int64_t>(count));
  } else {
    UpdateAdler32(checksum_, buffer_.get(), static_cast<std::int64_t>(count));
  }
  // Counted first: the bytes are produced even when the destination then fails to take them.
  written_count_ += static_cast<std::int64_t>(count);
  if (!test_only_) stream_->WriteBuffer(buffer_.get(), static_cast<std::int64_t>(count));
}

void TAbDfOutputWindow::Slide() {
  const std::size_t buffered = static_cast<std::size_t>(current_ - buffer_.get());
  WriteOut(kSlideCount);
  std::memmove(buffer_.get(), buffer_.get() + kSlideCount, buffered - kSlideCount);
  current_ -= kSlideCount;
}

void TAbDfOutputWindow::Flush() {
  const std::size_t buffered = static_cast<std::size_t>(current_ - buffer_.get());
  // Emptied before writing, so a failed write is not repeated by the destructor.
  current_ = buffer_.get();
  WriteOut(buffered);
}

std::uint32_t TAbDfOutputWindow::FinalChecksum() {
  Flush();
  return use_crc32_ ? ~checksum_ : checksum_;
}

void TAbDfOutputWindow::AfterSymbol() {
  if (partial_size_ > 0 && ProducedCount() >= static_cast<std::int64_t>(partial_size_)) {
    throw EAbPartSizedInflate();
  }
  // A Deflate64 copy may add up to 65538 bytes, more than one slide takes away: slide until the
  // position is before the write point again, so the next copy has its room behind it.
  while (current_ >= write_point_) Slide();
}

std::uint8_t* TAbDfOutputWindow::FastLimit() {
  if (partial_size_ == 0) return write_point_;
  const std::int64_t to_go = static_cast<std::int64_t>(partial_size_) - ProducedCount();
  if (to_go <= 0) return current_;
  return to_go < write_point_ - current_ ? current_ + to_go : write_point_;
}

void TAbDfOutputWindow::EmitLiteral(std::uint8_t byte) {
  *current_++ = byte;
  AfterSymbol();
}

void TAbDfOutputWindow::EmitCopy(int length, int distance) {
  const std::ptrdiff_t history = current_ - buffer_.get();
  if (distance < 1 || distance > history) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "decoded a distance of %d, but only %" PRId64
                  " bytes have been produced [DecodeData]",
                  distance, ProducedCount());
    throw EAbInternalInflateError(message);
  }
  const std::uint8_t* from = current_ - distance;
  if (length <= distance) {
    std::memcpy(current_, from, static_cast<std::size_t>(length));
    current_ += length;
  } else {
    // Overlapping: the copy repeats the last distance bytes. Each piece copies bytes that are
    // already in place, so the pieces can double in size.
    std::size_t done = 0;
    std::size_t piece = static_cast<std::size_t>(distance);
    const auto total = static_cast<std::size_t>(length);
    while (done < total) {
      const std::size_t n = std::min(piece, total - done);
      std::memcpy(current_ + done, from, n);
      done += n;
      piece += n;
    }
    current_ += length;
  }
  AfterSymbol();
}

void TAbDfOutputWindow::EmitBytes(const std::uint8_t* bytes, std::size_t count) {
  // A stored block holds up to 64 KiB, and stored blocks follow one another as long as the
  // data does not compress: without this stop, a partial inflate of such data ran to its end.
  bool stop = false;
  if (partial_size_ > 0) {
    const std::int64_t to_go = static_cast<std::int64_t>(partial_size_) - ProducedCount();
    if (to_go <= static_cast<std::int64_t>(count)) {
      count = static_cast<std::size_t>(std::max<std::int64_t>(to_go, 0));
      stop = true;
    }
  }
  while (current_ >= write_point_) Slide();
  for (;;) {
    const std::size_t piece = std::min(count, static_cast<std::size_t>(write_point_ - current_));
    std::memcpy(current_, bytes, piece);
    current_ += piece;
    bytes += piece;
    count -= piece;
    if (count == 0) break;
    Slide();
  }
  if (stop) throw EAbPartSizedInflate();
}

}  // namespace kovlin
