/*
 * Bytes written here go through writer_ into queue_, and a thread started by the constructor runs
 * the compressor over an Input that takes those pieces in order. Input keeps at least the history
 * bytes behind its read position, so the compressor may seek back that far. Finish pushes what
 * writer_ still holds and then ends the queue. The destructor cancels the queue. Once the queue
 * stops running, Write refuses more data.
 */
#include "containers/compressor_pipe.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "platform/exceptions.h"

namespace kovlin {

// The compressor's side: the pieces in order, with the history behind the position kept.
class CompressorPipe::Input : public Stream {
 public:
  Input(PieceQueue& queue, std::int64_t history) : queue_(queue), history_(history) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
      // Once the position reaches the end of what is held, the next piece is taken and the loop
      // checks again. A position moved past held_end_ by Seek is reached by taking pieces until
      // one covers it. When the input ends, the read returns short.
      if (position_ >= held_end_) {
        if (!TakePiece()) break;
        continue;
      }
      // The piece that holds the position (held_start_ <= position_ < held_end_): the last
      // ones, mostly.
      std::int64_t start = held_end_;
      // The walk goes backward from held_end_. With held pieces of 4 and 6 bytes, held_end_ is 10;
      // a position of 5 gives start 4 for the last piece, so at is 1. Seek keeps the position at
      // or after held_start_, so some piece matches.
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
    // soEnd is refused because the length is not known until the writer finishes.
    if (origin == soCurrent) {
      target += position_;
    } else if (origin != soBeginning) {
      throw StreamError("The end of a compressor's input is not known before it comes");
    }
    // Bytes before held_start_ were already popped from held_, so there is nothing left to read
    // there.
    if (target < held_start_) {
      throw StreamError("The compressor went back further than the input it keeps");
    }
    position_ = target;
    return position_;
  }

 private:
  // Waits for the next piece; false at the end of the input.
  bool TakePiece() {
    PieceQueue::Piece piece;
    if (!queue_.Take(piece)) return false;
    held_end_ += static_cast<std::int64_t>(piece.size());
    held_.push_back(std::move(piece));
    // What lies further back than the history is let go (the current piece always stays).
    while (held_.size() > 1 &&
           held_start_ + static_cast<std::int64_t>(held_.front().size()) <= position_ - history_) {
      held_start_ += static_cast<std::int64_t>(held_.front().size());
      held_.pop_front();
    }
    return true;
  }

  PieceQueue& queue_;
  std::int64_t history_;
  std::deque<PieceQueue::Piece> held_;
  // held_start_ is the stream offset of held_.front()'s first byte; held_end_ is the offset just
  // past the last held piece.
  std::int64_t held_start_ = 0;
  std::int64_t held_end_ = 0;
  std::int64_t position_ = 0;
};

CompressorPipe::CompressorPipe(Compressor compressor, std::int64_t history) : history_(history) {
  // The thread uses this object's queue_ and history_, so it must not outlive them; the destructor
  // body cancels before any member is destroyed.
  queue_.Start([this, compressor = std::move(compressor)] {
    Input input(queue_, history_);
    compressor(input);
  });
}

CompressorPipe::~CompressorPipe() { queue_.Cancel(); }

std::int64_t CompressorPipe::Write(const void* buffer, std::int64_t count) {
  // This refuses writes once the compressor has ended, failed or been finished, instead of
  // queueing bytes that nobody will read.
  if (!queue_.Running()) throw StreamError("Stream write error");
  return writer_.Write(buffer, count);
}

std::int64_t CompressorPipe::Read(void*, std::int64_t) {
  throw StreamError("The input of a compressor cannot be read");
}

std::int64_t CompressorPipe::Seek(std::int64_t offset, SeekOrigin origin) {
  return writer_.Seek(offset, origin);
}

void CompressorPipe::Finish() {
  // The flush comes first so the last partly filled piece reaches the compressor before the end of
  // input is signalled.
  if (!queue_.Running()) return;
  writer_.Flush();
  queue_.Finish();
}

}  // namespace kovlin
