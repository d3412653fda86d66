#include "containers/decoded_content_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace kovlin {

namespace {

constexpr std::size_t kPieceSize = 1024 * 1024;
// Pieces decoded and not yet taken: enough for the decoder to run on while the reader writes
// what it took.
constexpr std::size_t kPiecesAhead = 3;

// Raised in the decoder when the reader no longer wants what it decodes.
struct DecodingCancelled {};

}  // namespace

// The decoder's destination: fills a piece, hands it over when full.
class DecodedContentStream::Pipe : public Stream {
 public:
  explicit Pipe(DecodedContentStream& owner) : owner_(owner) { piece_.reserve(kPieceSize); }

  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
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
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return written_; }

  void HandOver() {
    if (piece_.empty()) return;
    std::unique_lock lock(owner_.mutex_);
    owner_.changed_.wait(
        lock, [this] { return owner_.cancelled_ || owner_.ready_.size() < kPiecesAhead; });
    if (owner_.cancelled_) throw DecodingCancelled{};
    owner_.ready_.push_back(std::move(piece_));
    owner_.changed_.notify_all();
    piece_ = {};
    piece_.reserve(kPieceSize);
  }

 private:
  DecodedContentStream& owner_;
  std::vector<std::uint8_t> piece_;
  std::int64_t written_ = 0;
};

DecodedContentStream::DecodedContentStream(Decoder decoder) : decoder_(std::move(decoder)) {}

DecodedContentStream::~DecodedContentStream() { Stop(); }

void DecodedContentStream::Start() {
  Stop();
  ready_.clear();
  finished_ = false;
  cancelled_ = false;
  failure_ = nullptr;
  piece_.clear();
  previous_.clear();
  piece_start_ = 0;
  running_ = true;
  worker_ = std::thread([this] {
    std::exception_ptr failure;
    try {
      Pipe pipe(*this);
      decoder_(pipe);
      pipe.HandOver();
    } catch (const DecodingCancelled&) {
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    failure_ = failure;
    changed_.notify_all();
  });
}

void DecodedContentStream::Stop() {
  if (!running_) return;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }
  worker_.join();
  running_ = false;
  // What was read stays readable; anything else needs a new start.
  ready_.clear();
  finished_ = false;
}

bool DecodedContentStream::NextPiece() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
  if (ready_.empty()) {
    if (failure_) std::rethrow_exception(failure_);
    known_size_ = piece_start_ + static_cast<std::int64_t>(piece_.size());
    return false;
  }
  piece_start_ += static_cast<std::int64_t>(piece_.size());
  previous_ = std::move(piece_);
  piece_ = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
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
    if (!running_ || position_ < previous_start) Start();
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
        if (!running_) Start();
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
