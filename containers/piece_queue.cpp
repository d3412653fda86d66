/*
 * Keeps a producer and a consumer in step over one mutex and condition variable. Put waits while
 * kPiecesAhead pieces are untaken, and Take waits for a piece, the end of the input, the worker's
 * end or a cancel. The worker started by Start is joined by Cancel or Finish; before notifying, it
 * records its end and any failure under the mutex. PieceQueueWriter cuts what is written into full
 * pieces and puts each one as it fills; the last partial piece reaches the queue only through
 * Flush.
 */
#include "containers/piece_queue.h"

#include <algorithm>
#include <utility>

#include "containers/append_only_position.h"
#include "platform/exceptions.h"

namespace kovlin {

namespace {

// Pieces put and not yet taken: enough for the producer to run on while the consumer works.
constexpr std::size_t kPiecesAhead = 3;

}  // namespace

void PieceQueue::Start(std::function<void()> work) {
  // A previous worker is stopped and joined first, because assigning to a joinable std::thread
  // would terminate the program.
  Cancel();
  ready_.clear();
  input_ended_ = false;
  cancelled_ = false;
  finished_ = false;
  failure_ = nullptr;
  running_ = true;
  worker_ = std::thread([this, work = std::move(work)] {
    std::exception_ptr failure;
    try {
      work();
    } catch (const Cancelled&) {
    } catch (...) {
      failure = std::current_exception();
    }
    // The end and the failure are set together under the lock, so a waiter never sees finished_
    // without the failure that ended the worker.
    std::lock_guard lock(mutex_);
    finished_ = true;
    failure_ = failure;
    changed_.notify_all();
  });
}

void PieceQueue::Cancel() {
  if (!running_) return;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }
  // The join happens outside the lock, because the worker needs the mutex to record its end.
  worker_.join();
  running_ = false;
  ready_.clear();
}

void PieceQueue::Finish() {
  if (!running_) return;
  {
    std::lock_guard lock(mutex_);
    input_ended_ = true;
    changed_.notify_all();
  }
  worker_.join();
  running_ = false;
  // failure_ is read after the join, when the worker can no longer change it.
  if (failure_) std::rethrow_exception(failure_);
}

void PieceQueue::Put(Piece piece) {
  std::unique_lock lock(mutex_);
  // With kPiecesAhead at 3, a fourth Put waits until the consumer takes a piece. A worker that has
  // ended also wakes it, so the producer never waits forever.
  changed_.wait(lock, [this] { return cancelled_ || finished_ || ready_.size() < kPiecesAhead; });
  if (cancelled_) throw Cancelled{};
  // Only a consuming worker can have ended while pieces are still put to it.
  if (failure_) std::rethrow_exception(failure_);
  if (finished_) throw StreamError("The worker ended before its input");
  ready_.push_back(std::move(piece));
  changed_.notify_all();
}

bool PieceQueue::Take(Piece& piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock,
                [this] { return cancelled_ || !ready_.empty() || input_ended_ || finished_; });
  if (cancelled_) throw Cancelled{};
  // Pieces put before the worker ended are still handed out; only an empty queue reports the end
  // or the failure.
  if (ready_.empty()) {
    // A producing worker that failed is the end of its input.
    if (failure_) std::rethrow_exception(failure_);
    return false;
  }
  piece = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  return true;
}

std::int64_t PieceQueueWriter::Write(const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  for (std::int64_t left = count; left > 0;) {
    // After Flush the piece is empty again, so each new piece reserves 1 MiB once instead of
    // growing as it fills.
    if (piece_.capacity() < PieceQueue::kPieceSize) piece_.reserve(PieceQueue::kPieceSize);
    const std::size_t take =
        std::min(static_cast<std::size_t>(left), PieceQueue::kPieceSize - piece_.size());
    piece_.insert(piece_.end(), bytes, bytes + take);
    bytes += take;
    left -= static_cast<std::int64_t>(take);
    if (piece_.size() == PieceQueue::kPieceSize) Flush();
  }
  // A negative count writes nothing and is counted as zero.
  written_ += count > 0 ? count : 0;
  return count > 0 ? count : 0;
}

std::int64_t PieceQueueWriter::Read(void*, std::int64_t) {
  throw StreamError("A piece queue's input cannot be read");
}

std::int64_t PieceQueueWriter::Seek(std::int64_t offset, SeekOrigin origin) {
  if (!SeekStaysAtEnd(written_, offset, origin)) {
    throw StreamError("A piece queue's input only moves forward");
  }
  return written_;
}

void PieceQueueWriter::Flush() {
  if (piece_.empty()) return;
  queue_.Put(std::move(piece_));
  piece_ = {};
}

}  // namespace kovlin
