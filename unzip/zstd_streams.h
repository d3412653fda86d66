// Streams over libzstd for the Zstandard format: ZIP entries of method 93 and the ZST container
// both go through them.
#pragma once

#include <zstd.h>

#include <cstdint>

#include "unzip/codec_streams.h"

namespace kovlin {

// The largest window a frame may ask for, as a power of two: 2^27 = 128 MiB, the zstd program's
// own default limit. A frame that asks for more (made with --long=30, say) fails instead of
// being given the memory.
inline constexpr int kZstdWindowLogLimit = 27;

// Decodes the frames that start at the source's position, one after the other (pzstd's output,
// `cat a.zst b.zst`), passing over skippable frames and checking each frame's content checksum
// where it has one. Bytes after the last frame that begin no other frame are damage, as for zstd.
class ZstdDecompressionStream final : public DecompressingStream {
 public:
  explicit ZstdDecompressionStream(Stream& source);
  ~ZstdDecompressionStream() override;

 protected:
  CodecStep Decode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                   std::size_t out_size, bool input_ended) override;
  void Restart() override;

 private:
  ZSTD_DCtx* context_;
  // What the last call said is missing of the current frame: 0 between frames. Nothing read
  // yet counts as inside a frame, so that empty input is no content.
  std::size_t frame_remaining_ = 1;
};

// Compresses everything written into one frame with its content checksum, on `threads` workers.
// The library's worker mode is used even for one thread: its output does not depend on how many
// workers there are.
class ZstdCompressionStream final : public CompressingStream {
 public:
  // level: 1 to 19 (the zstd program's range without --ultra).
  ZstdCompressionStream(Stream& target, int level, int threads);
  ~ZstdCompressionStream() override;

 protected:
  CodecStep Encode(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                   std::size_t out_size, bool finish) override;

 private:
  ZSTD_CCtx* context_;
};

}  // namespace kovlin
