// A compressor that reads its input (our deflater) fed by a writer, each on a thread of its own:
// the compressor runs beside the tar writer, as a compressing program runs beside a tar
// program, instead of after it over a stored tar.
//
// What is written goes to the compressor through a piece queue; the writer waits while a few
// pieces are not taken yet. The compressor reads them in order, and may go back into the most
// recent history bytes it read (the deflater reads a block's input again to store it); going back
// further raises StreamError, which fails the compression rather than corrupt it.
//
// The compressor's failure (the output's disk is full, say) is raised by the writer's next
// write and by Finish; a pipe dropped before Finish cancels the compressor and waits for it.
#pragma once

#include <cstdint>
#include <functional>

#include "containers/piece_queue.h"
#include "platform/stream.h"

namespace kovlin {

class CompressorPipe : public Stream {
 public:
  // Compresses the input, reading it to its end.
  using Compressor = std::function<void(Stream& input)>;

  // Starts the compressor.
  CompressorPipe(Compressor compressor, std::int64_t history);
  // Cancels the compressor when Finish was not called, and waits for it.
  ~CompressorPipe() override;
  CompressorPipe(const CompressorPipe&) = delete;
  CompressorPipe& operator=(const CompressorPipe&) = delete;

  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Raises StreamError: the pipe is written only.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // The position only (0 from the current position): the bytes written.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Ends the input and waits for the compressor; raises what made it fail.
  void Finish();

 private:
  class Input;

  std::int64_t history_;
  PieceQueue queue_;
  PieceQueueWriter writer_{queue_};
};

}  // namespace kovlin
