#include "containers/compressor_pipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace kovlin {

namespace {

constexpr std::size_t kPieceSize = 1024 * 1024;
// Pieces written and not yet taken: enough for the writer to run on while the compressor works.
constexpr std::size_t kPiecesAhead = 3;

// Raised in the compressor when the writer no longer wants what it compresses.
struct CompressionCancelled {};

}  // namespace

// The compressor's side: the pieces in order, with the history behind the position kept.
class CompressorPipe::Input : public Stream {
 public:
  explicit Input(CompressorPipe& owner) : owner_(owner) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
      if (position_ >= held_end_) {
        if (!TakePiece()) break;
        continue;
      }
      // The piece that holds the position (held_start_ <= position_ < held_end_): the last
      // ones, mostly.
      std::int64_t start = held_end_;
      for (auto piece = held_.rbegin(); piece != held_.rend(); ++piece) {
        start -= static_cast<std::int64_t>(piece->size());
        if (position_ < start) continue;
        const std::int64_t at = position_ - start;
        const std::int64_t take =
            std::min(count - done, static_cast<std::int64_t>(piece->size()) - at);
        std::memcpy(out + done, piece->data() + at, static_cast<std::size_t>(take));
        done += take;
        position_ += take;
        break;
      }
    }
    return done;
  }
  std::int64_t Write(const void*, std::int64_t) override {
    throw StreamError("The input of a compressor cannot be written");
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    std::int64_t target = offset;
    if (origin == soCurrent) {
      target += position_;
    } else if (origin != soBeginning) {
      throw StreamError("The end of a compressor's input is not known before it comes");
    }
    if (target < held_start_) {
      throw StreamError("The compressor went back further than the input it keeps");
    }
    position_ = target;
    return position_;
  }

 private:
  // Waits for the next piece; false at the end of the input.
  bool TakePiece() {
    std::vector<std::uint8_t> piece;
    {
      std::unique_lock lock(owner_.mutex_);
      owner_.changed_.wait(lock, [this] {
        return owner_.cancelled_ || !owner_.ready_.empty() || owner_.input_ended_;
      });
      if (owner_.cancelled_) throw CompressionCancelled{};
      if (owner_.ready_.empty()) return false;
      piece = std::move(owner_.ready_.front());
      owner_.ready_.pop_front();
      owner_.changed_.notify_all();
    }
    held_end_ += static_cast<std::int64_t>(piece.size());
    held_.push_back(std::move(piece));
    // What lies further back than the history is let go (the current piece always stays).
    while (held_.size() > 1 && held_start_ + static_cast<std::int64_t>(held_.front().size()) <=
                                   position_ - owner_.history_) {
      held_start_ += static_cast<std::int64_t>(held_.front().size());
      held_.pop_front();
    }
    return true;
  }

  CompressorPipe& owner_;
  std::deque<std::vector<std::uint8_t>> held_;
  std::int64_t held_start_ = 0;
  std::int64_t held_end_ = 0;
  std::int64_t position_ = 0;
};

CompressorPipe::CompressorPipe(Compressor compressor, std::int64_t history) : history_(history) {
  piece_.reserve(kPieceSize);
  running_ = true;
  worker_ = std::thread([this, compressor = std::move(compressor)] {
    std::exception_ptr failure;
    try {
      Input input(*this);
      compressor(input);
    } catch (const CompressionCancelled&) {
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    failure_ = failure;
    changed_.notify_all();
  });
}

CompressorPipe::~CompressorPipe() { Stop(); }

void CompressorPipe::Stop() {
  if (!running_) return;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }
  worker_.join();
  running_ = false;
}

void CompressorPipe::HandOver() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return finished_ || ready_.size() < kPiecesAhead; });
  if (failure_) std::rethrow_exception(failure_);
  if (finished_) throw StreamError("The compressor ended before its input");
  ready_.push_back(std::move(piece_));
  changed_.notify_all();
  piece_ = {};
  piece_.reserve(kPieceSize);
}

std::int64_t CompressorPipe::Write(const void* buffer, std::int64_t count) {
  if (!running_) throw StreamError("Stream write error");
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  for (std::int64_t left = count; left > 0;) {
    const std::size_t take = std::min(static_cast<std::size_t>(left), kPieceSize - piece_.size());
    piece_.insert(piece_.end(), bytes, bytes + take);
    bytes += take;
    left -= static_cast<std::int64_t>(take);
    if (piece_.size() == kPieceSize) HandOver();
  }
  written_ += count > 0 ? count : 0;
  return count > 0 ? count : 0;
}

std::int64_t CompressorPipe::Read(void*, std::int64_t) {
  throw StreamError("The input of a compressor cannot be read");
}

std::int64_t CompressorPipe::Seek(std::int64_t offset, SeekOrigin origin) {
  if (origin != soCurrent || offset != 0) {
    throw StreamError("The input of a compressor only moves forward");
  }
  return written_;
}

void CompressorPipe::Finish() {
  if (!running_) return;
  if (!piece_.empty()) HandOver();
  {
    std::lock_guard lock(mutex_);
    input_ended_ = true;
    changed_.notify_all();
  }
  worker_.join();
  running_ = false;
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace kovlin
