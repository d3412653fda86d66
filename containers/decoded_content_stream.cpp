#include "containers/decoded_content_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace kovlin {

DecodedContentStream::DecodedContentStream(Decoder decoder) : decoder_(std::move(decoder)) {}

DecodedContentStream::~DecodedContentStream() { Stop(); }

void DecodedContentStream::Start() {
  piece_.clear();
  previous_.clear();
  piece_start_ = 0;
  queue_.Start([this] {
    PieceQueueWriter destination(queue_);
    try {
      decoder_(destination);
    } catch (const PieceQueue::Cancelled&) {
      throw;
    } catch (...) {
      // What came out before the damage is content the reader may still use (the entries of a
      // tar cut short): it goes first, the failure after it.
      destination.Flush();
      throw;
    }
    destination.Flush();
  });
}

// What was read stays readable; anything else needs a new start.
void DecodedContentStream::Stop() { queue_.Cancel(); }

bool DecodedContentStream::NextPiece() {
  PieceQueue::Piece next;
  if (!queue_.Take(next)) {
    known_size_ = piece_start_ + static_cast<std::int64_t>(piece_.size());
    return false;
  }
  piece_start_ += static_cast<std::int64_t>(piece_.size());
  previous_ = std::move(piece_);
  piece_ = std::move(next);
  return true;
}

std::int64_t DecodedContentStream::Read(void* buffer, std::int64_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    if (known_size_ >= 0 && position_ >= known_size_) break;
    const std::int64_t piece_end = piece_start_ + static_cast<std::int64_t>(piece_.size());
    if (position_ >= piece_start_ && position_ < piece_end) {
      const std::int64_t take = std::min(count - done, piece_end - position_);
      std::memcpy(out + done, piece_.data() + (position_ - piece_start_),
                  static_cast<std::size_t>(take));
      done += take;
      position_ += take;
      continue;
    }
    const std::int64_t previous_start = piece_start_ - static_cast<std::int64_t>(previous_.size());
    if (position_ >= previous_start && position_ < piece_start_) {
      const std::int64_t take = std::min(count - done, piece_start_ - position_);
      std::memcpy(out + done, previous_.data() + (position_ - previous_start),
                  static_cast<std::size_t>(take));
      done += take;
      position_ += take;
      continue;
    }
    // Behind both pieces, or nothing decoding: from the beginning again.
    if (!queue_.Running() || position_ < previous_start) Start();
    if (!NextPiece()) break;
  }
  return done;
}

std::int64_t DecodedContentStream::Write(const void*, std::int64_t) {
  throw StreamError("The decompressed content cannot be written");
}

std::int64_t DecodedContentStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t target = position_;
  switch (origin) {
    case soBeginning:
      target = offset;
      break;
    case soCurrent:
      target = position_ + offset;
      break;
    case soEnd:
      if (known_size_ < 0) {
        // Decoded to its end, keeping nothing but the last piece.
        if (!queue_.Running()) Start();
        while (NextPiece()) {
        }
      }
      target = known_size_ + offset;
      break;
    default:
      throw StreamError("Invalid seek origin");
  }
  if (target >= 0) position_ = target;
  return position_;
}

}  // namespace kovlin
