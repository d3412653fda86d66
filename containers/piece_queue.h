// A stream of bytes handed from one thread to another in pieces of 1 MiB, with a worker thread on
// one side of it: a decoder that produces the pieces a reader takes, or a compressor that takes
// the pieces a writer produces. The producer waits while a few pieces are not taken yet, so
// neither side runs far ahead of the other and memory stays at a few pieces whatever the
// stream's length.
//
// The worker is stopped by cancelling: its next wait on the queue raises Cancelled, which ends
// it quietly. Whatever else the worker raises is kept, and raised on the other side: by the
// take that finds no more pieces (a failing producer), or by the next put (a failing consumer).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/stream.h"

namespace kovlin {

class PieceQueue {
 public:
  using Piece = std::vector<std::uint8_t>;
  static constexpr std::size_t kPieceSize = 1024 * 1024;

  // Raised in the worker when the other side no longer wants it.
  struct Cancelled {};

  PieceQueue() = default;
  // Cancels the worker if it runs.
  ~PieceQueue() { Cancel(); }
  PieceQueue(const PieceQueue&) = delete;
  PieceQueue& operator=(const PieceQueue&) = delete;

  // Starts the work on the worker thread, the queue empty.
  void Start(std::function<void()> work);
  bool Running() const { return running_; }
  // Cancels the worker and waits for it; the pieces not taken are dropped.
  void Cancel();
  // Ends the input (no more puts) and waits for the worker; raises what made it fail.
  void Finish();

  // The producer's side: waits for room. Raises Cancelled when cancelled, and what made the
  // worker fail (or StreamError when it ended early) when the worker was the consumer.
  void Put(Piece piece);
  // The consumer's side: the next piece; false at the end of the input, raising what made the
  // worker fail when the worker was the producer. Raises Cancelled when cancelled.
  bool Take(Piece& piece);

 private:
  std::thread worker_;
  bool running_ = false;

  // Shared with the worker, under the mutex.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> ready_;
  bool input_ended_ = false;
  bool cancelled_ = false;
  bool finished_ = false;
  std::exception_ptr failure_;
};

// The producer's side as a stream: what is written goes into the queue piece by piece. The
// position can be asked, never moved: the written bytes are both the position and the size.
class PieceQueueWriter : public Stream {
 public:
  explicit PieceQueueWriter(PieceQueue& queue) : queue_(queue) {}

  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Raises StreamError: written only.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Puts the piece being filled, if it holds anything.
  void Flush();

 private:
  PieceQueue& queue_;
  PieceQueue::Piece piece_;
  std::int64_t written_ = 0;
};

}  // namespace kovlin
