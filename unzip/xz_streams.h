// Streams over liblzma for the .xz format: ZIP entries of method 95 and the XZ container both go
// through them.
#pragma once

#include <lzma.h>

#include <cstdint>

#include "unzip/codec_streams.h"

namespace kovlin {

// The most memory the decoder may take: a stream whose header asks for more (a dictionary of a
// gigabyte, say) fails instead of being given it. xz's presets need at most 65 MiB.
inline constexpr std::uint64_t kXzDecoderMemoryLimit = 256ull << 20;

// Decodes the .xz streams that start at the source's position, one after the other as xz -d
// reads a file (stream padding between them allowed), checking every block's and stream's
// integrity check (CRC-32, CRC-64 or SHA-256). Bytes after the last stream that begin no other
// are damage, as for xz. Blocks that carry their sizes are decoded on two threads.
class XzDecompressionStream final : public DecompressingStream {
 public:
  explicit XzDecompressionStream(Stream& source);
  ~XzDecompressionStream() override;

 protected:
  CodecStep Decode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                   std::size_t out_size, bool input_ended) override;
  void Restart() override;

 private:
  void Start();

  lzma_stream record_ = LZMA_STREAM_INIT;
};

// Compresses everything written into one .xz stream with a CRC-64 check, in blocks of the
// preset's size made on up to `threads` threads: the blocks do not depend on the thread count,
// so neither does the output.
class XzCompressionStream final : public CompressingStream {
 public:
  // level: xz's presets 0 to 9.
  XzCompressionStream(Stream& target, int level, int threads);
  ~XzCompressionStream() override;

 protected:
  CodecStep Encode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                   std::size_t out_size, bool finish) override;

 private:
  lzma_stream record_ = LZMA_STREAM_INIT;
};

// The text for a liblzma result.
const char* XzErrorText(lzma_ret result);

}  // namespace kovlin
