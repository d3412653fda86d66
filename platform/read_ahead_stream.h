// A read-only view of another stream that reads it in large pieces. Walking a chain of headers
// (read one, seek past its data, read the next) costs a few system calls per header on a file;
// through this view the headers of small entries come from one read of 64 KiB.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/stream.h"

namespace kovlin {

class ReadAheadStream : public Stream {
 public:
  // Starts at the source's position. The source must not be moved while the view is in use;
  // the view leaves it wherever its last read left it.
  explicit ReadAheadStream(Stream& source, std::int64_t piece_size = 64 * 1024);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Writing is refused (0 bytes written).
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Moves only the view's position (-1, unmoved, for a negative one): the source is read at
  // the new place when a read needs bytes the view does not hold.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  Stream& source_;
  std::vector<std::uint8_t> piece_;
  std::int64_t piece_start_ = 0;  // the source position of piece_[0]
  std::int64_t piece_filled_ = 0;
  std::int64_t position_ = 0;
  std::int64_t size_ = -1;  // the source's size, asked once when a seek from the end needs it
};

}  // namespace kovlin
