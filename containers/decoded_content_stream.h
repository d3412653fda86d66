// The decompressed content of a compressed file as a read-only stream that is never stored: a
// decoder runs on a thread of its own and hands over what it produces through a piece queue,
// waiting while the reader has not taken a few pieces. Reading in order costs one decode, whatever
// the content's size, and no memory or disk beyond those pieces. The piece before the one being
// read is kept too, so a reader that looked ahead (a header walk through a read-ahead view) can go
// back a little without cost; a move back before both starts the decoder again from the
// beginning of the file; a move forward skips what lies between as it is decoded.
//
// The decoder is the only user of the compressed file while it runs: whoever else needs that
// file calls Stop first. Its failure (damaged data, a checksum that does not match) is raised
// by the read that reaches the point where it happened, and by every one after it: what was
// decoded before it is read first.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "containers/piece_queue.h"
#include "platform/stream.h"

namespace kovlin {

class DecodedContentStream : public Stream {
 public:
  // Writes the whole content into the destination, from the start of the compressed file.
  using Decoder = std::function<void(Stream& destination)>;

  explicit DecodedContentStream(Decoder decoder);
  // Stops the decoder.
  ~DecodedContentStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Raises StreamError: the content is read only.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Moves the position only (a position before 0 is refused: it stays); the decoding follows at
  // the next read. From the end, the content is decoded up to it first.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Cancels the decoder and waits for it; the next read starts it again from the beginning.
  void Stop();
  // The content's size once a read or seek has reached its end; -1 before.
  std::int64_t KnownSize() const { return known_size_; }
  // How far the decoded content has come: once a read has raised the decoder's failure, where
  // the content that could be decoded ends.
  std::int64_t DecodedSize() const {
    return known_size_ >= 0 ? known_size_ : piece_start_ + static_cast<std::int64_t>(piece_.size());
  }

 private:
  void Start();
  // The piece after the current one; false at the end of the content (raising what stopped the
  // decoder, if anything did).
  bool NextPiece();

  Decoder decoder_;
  PieceQueue queue_;

  // The reader's side.
  std::vector<std::uint8_t> piece_;
  std::int64_t piece_start_ = 0;
  // The piece before piece_, which ends where piece_ starts.
  std::vector<std::uint8_t> previous_;
  std::int64_t position_ = 0;
  std::int64_t known_size_ = -1;
};

}  // namespace kovlin
