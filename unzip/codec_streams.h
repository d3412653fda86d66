// The shape every streaming library codec takes here: a stream that reads compressed bytes from
// a source and gives their decoded content, and one that compresses what is written to it into
// a target. The xz and Zstandard streams fill in one step of their library each; the buffering,
// the source's position, skipping and starting again live here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace kovlin {

// A library codec's failure: damaged or cut-short data, a limit reached, an option refused. Not
// an engine exception: it carries the library's text only.
class ECodecError : public Exception {
 public:
  using Exception::Exception;
};

// What one call into a codec did.
struct CodecStep {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  // Decoding: the content is complete. Encoding: the last byte of the stream is out.
  bool finished = false;
};

class DecompressingStream : public Stream {
 public:
  static constexpr std::size_t kInputBufferSize = 128 * 1024;

  ~DecompressingStream() override;

  // Fills the buffer completely, or returns less at the end of the content. A source that ends
  // inside the compressed data, damaged data and a failed integrity check raise ECodecError.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Raises "Invalid stream operation".
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // 0 from the current position gives the bytes produced so far; 0 from the beginning starts
  // again where the source stood at creation; a move forward reads and discards. Anything else
  // raises.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 protected:
  explicit DecompressingStream(Stream& source);

  // Decodes what it can of in into out. input_ended: in is the last of the source; the codec then
  // finishes, makes progress, or raises (a cut-short stream).
  virtual CodecStep Decode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                           std::size_t out_size, bool input_ended) = 0;
  // Forgets everything decoded: the next Decode starts a new content.
  virtual void Restart() = 0;

 private:
  Stream& source_;
  const std::int64_t source_start_;
  // Where the source stood after our last read, should someone move it meanwhile.
  std::int64_t source_position_;
  std::unique_ptr<std::uint8_t[]> input_;
  std::size_t input_at_ = 0;
  std::size_t input_end_ = 0;
  bool input_ended_ = false;
  bool finished_ = false;
  std::int64_t produced_ = 0;
};

class CompressingStream : public Stream {
 public:
  static constexpr std::size_t kOutputBufferSize = 128 * 1024;

  ~CompressingStream() override;

  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Raises "Invalid stream operation".
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Only 0 from the current position, which gives the bytes taken so far.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Writes the end of the compressed stream. A destructor cannot report a full disk: whoever
  // needs to know calls this first. Later calls do nothing.
  void Finish();

 protected:
  explicit CompressingStream(Stream& target);

  // Compresses what it can of in into out; with finish set, in is the last input and the codec
  // flushes until it reports finished.
  virtual CodecStep Encode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                           std::size_t out_size, bool finish) = 0;

 private:
  void Flush();

  Stream& target_;
  std::unique_ptr<std::uint8_t[]> output_;
  std::size_t output_used_ = 0;
  std::int64_t taken_ = 0;
  bool finished_ = false;
};

// Writes everything the stream decodes into output, to its end.
void CopyDecodedContent(DecompressingStream& decoded, Stream& output);

}  // namespace kovlin
