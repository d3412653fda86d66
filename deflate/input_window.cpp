#include "deflate/input_window.h"

#include "deflate/adler32.h"
#include "deflate/crc32.h"
#include "deflate/deflate_constants.h"

namespace kovlin {
namespace {

constexpr std::int64_t kProgressStep = 4096;

// entry := entry - shift, or 0 (empty) when that would be 0 or less. Written in fixed runs of 16
// so the compiler turns the loop into vector code even at -O2 (a slide touches every head and
// chain entry, about three per byte consumed).
void SubtractSaturating(std::uint32_t* entries, std::size_t count, std::uint32_t shift) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16)
    for (std::size_t k = 0; k < 16; ++k) entries[i + k] = std::max(entries[i + k], shift) - shift;
  for (; i < count; ++i) entries[i] = std::max(entries[i], shift) - shift;
}

}  // namespace

TAbDfInputWindow::TAbDfInputWindow(Stream* source, std::int64_t source_size, int window_size,
                                   int chain_limit, bool deflate64, bool use_crc32,
                                   std::function<void(int)> on_progress)
    : chain_limit_(chain_limit),
      checksum_(use_crc32 ? 0xFFFFFFFF : 1),
      max_match_(deflate64 ? kMaxMatchDeflate64 : kMaxMatch),
      on_progress_(std::move(on_progress)),
      source_(source),
      source_size_(source_size),
      use_crc32_(use_crc32) {
  Assert(window_size >= 1 && window_size <= kWindowSize64 &&
             std::has_single_bit(static_cast<unsigned>(window_size)),
         "TAbDfInputWindow.Create: the history size must be a power of two up to 65536");
  window_size_ = static_cast<std::uint32_t>(window_size);
  window_mask_ = window_size_ - 1;
  // With the buffer full, the lookahead is longer than the longest match until the window start
  // reaches the slide point, so a match never runs into bytes not read yet.
  buffer_size_ = window_size_ + kSlideSize + max_match_;
  buffer_ = std::make_unique<std::uint8_t[]>(buffer_size_ + kSlack);
  heads_ = std::make_unique<std::uint32_t[]>(kHashSize);
  chains_ = std::make_unique<std::uint32_t[]>(window_size_);
  source_start_ = source_->Position();
  ReadSource();
  if (lookahead_end_ >= 2) hash_ = ((buffer_[0] << 5) ^ buffer_[1]) & (kHashSize - 1);
}

void TAbDfInputWindow::ReadSourceAt(void* destination, std::int64_t count, std::int64_t offset) {
  const std::int64_t position = source_->Position();
  source_->Seek(source_start_ + offset, soBeginning);
  source_->ReadBuffer(destination, count);
  source_->Seek(position, soBeginning);
}

void TAbDfInputWindow::CountProgress(int count) {
  progress_count_ += count;
  if (progress_count_ % kProgressStep == 0)
    on_progress_(ProgressPercent(progress_count_, source_size_));
}

// Moves the window and the lookahead to the buffer's start; chain entries that would point before
// the buffer become empty (they were outside the window anyway).
void TAbDfInputWindow::Slide() {
  const std::uint32_t shift = window_start_;
  std::memmove(buffer_.get(), buffer_.get() + shift, lookahead_end_ - shift);
  window_start_ = 0;
  current_ -= shift;
  lookahead_end_ -= shift;
  buffer_offset_ += shift;
  SubtractSaturating(heads_.get(), kHashSize, shift);
  SubtractSaturating(chains_.get(), window_size_, shift);
  ReadSource();
}

// One read per refill would do for file and memory streams, which deliver all that is asked until
// their end; but a source that delivers less (a pipe, say) would leave a short lookahead, and the
// encoder would take it for the end of the input and drop the rest. So reading goes on until the
// space is full or a read returns nothing. Only a refill that gets no byte at all ends the input:
// the slides (which shift the positions the chains are indexed by, and so shape the output) then
// happen exactly where one read per refill would have them.
void TAbDfInputWindow::ReadSource() {
  if (lookahead_end_ >= buffer_size_) return;
  bool got_some = false;
  while (lookahead_end_ < buffer_size_) {
    const std::int64_t read =
        source_->Read(buffer_.get() + lookahead_end_, buffer_size_ - lookahead_end_);
    if (read <= 0) break;
    got_some = true;
    const std::uint8_t* bytes = buffer_.get() + lookahead_end_;
    if (use_crc32_)
      UpdateCrc32(checksum_, bytes, read);
    else
      UpdateAdler32(checksum_, bytes, read);
    lookahead_end_ += static_cast<std::uint32_t>(read);
  }
  if (!got_some) more_input_ = false;
}

}  // namespace kovlin
