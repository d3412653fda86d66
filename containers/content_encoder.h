// The new compressed file of a save, as the stream the tar writer writes: what comes in goes on
// to the format's compressor as it comes, so the compressed file grows while the tar is written
// (on the compressor's own workers where it has them) and no tar is ever stored whole.
//
// The stream only moves forward. A writer that drops a failed entry moves back to where the
// entry began; that is allowed while nothing of the entry went in (a file that could not be
// opened), and raises StreamError otherwise: what went to the compressor cannot be taken back,
// and the save fails as a whole, leaving the old archive as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/stream.h"

namespace kovlin {

class ContentEncoder final : public Stream {
 public:
  // finish writes the end of the compressed file, given the encoder.
  ContentEncoder(std::unique_ptr<Stream> encoder, std::function<void(Stream&)> finish);

  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Raises StreamError: the stream is written only.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // The position is the count of bytes taken; a move to it changes nothing, any other raises.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  // Only to the count of bytes taken (a drop of nothing); any other size raises.
  void SetSize(std::int64_t new_size) override;

  // Writes the end of the compressed file. Raises what the compressor or the output raise.
  void Finish();

 private:
  std::unique_ptr<Stream> encoder_;
  std::function<void(Stream&)> finish_;
  std::int64_t taken_ = 0;
};

}  // namespace kovlin
