#include "unzip/zstd_streams.h"

#include <algorithm>
#include <string>

namespace kovlin {
namespace {

constexpr int kJobSize = 2 * 1024 * 1024;

[[noreturn]] void Fail(std::size_t result) {
  throw ECodecError(std::string("zstd: ") + ZSTD_getErrorName(result));
}

void Check(std::size_t result) {
  if (ZSTD_isError(result)) Fail(result);
}

}  // namespace

ZstdDecompressionStream::ZstdDecompressionStream(Stream& source)
    : DecompressingStream(source), context_(ZSTD_createDCtx()) {
  if (context_ == nullptr) throw ECodecError("zstd: cannot allocate memory");
  Restart();
}

ZstdDecompressionStream::~ZstdDecompressionStream() { ZSTD_freeDCtx(context_); }

void ZstdDecompressionStream::Restart() {
  Check(ZSTD_DCtx_reset(context_, ZSTD_reset_session_and_parameters));
  Check(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kZstdWindowLogLimit));
  frame_remaining_ = 1;
}

CodecStep ZstdDecompressionStream::Decode(const std::uint8_t* in, std::size_t in_size,
                                          std::uint8_t* out, std::size_t out_size,
                                          bool input_ended) {
  ZSTD_inBuffer input{in, in_size, 0};
  ZSTD_outBuffer output{out, out_size, 0};
  const std::size_t result = ZSTD_decompressStream(context_, &output, &input);
  Check(result);
  CodecStep step{input.pos, output.pos, false};
  // A call that moved nothing says what the next frame's header needs, not where the last
  // frame stands.
  if (step.consumed > 0 || step.produced > 0) frame_remaining_ = result;
  // Everything read and nothing more to give: the content ends here if the last frame did.
  if (input_ended && input.pos == in_size && output.pos < out_size) {
    if (frame_remaining_ != 0) throw ECodecError("zstd: unexpected end of input");
    step.finished = true;
  }
  return step;
}

ZstdCompressionStream::ZstdCompressionStream(Stream& target, int level, int threads)
    : CompressingStream(target), context_(ZSTD_createCCtx()) {
  if (context_ == nullptr) throw ECodecError("zstd: cannot allocate memory");
  Check(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, std::clamp(level, 1, 19)));
  Check(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1));
  Check(ZSTD_CCtx_setParameter(context_, ZSTD_c_nbWorkers, std::max(threads, 1)));
  // Jobs of 2 MiB rather than the library's four windows (8 MiB at the default level): the
  // workers start once 2 MiB are in instead of 8, and the last job, compressed while the other
  // worker idles, is a quarter as long. It costs about 0.2 % of size. The output depends on the
  // job size, never on the number of workers.
  Check(ZSTD_CCtx_setParameter(context_, ZSTD_c_jobSize, kJobSize));
}

ZstdCompressionStream::~ZstdCompressionStream() {
  try {
    Finish();
  } catch (const std::exception&) {
    // Nobody is there to hear it: a caller that cares has called Finish itself.
  }
  ZSTD_freeCCtx(context_);
}

CodecStep ZstdCompressionStream::Encode(const std::uint8_t* in, std::size_t in_size,
                                        std::uint8_t* out, std::size_t out_size, bool finish) {
  ZSTD_inBuffer input{in, in_size, 0};
  ZSTD_outBuffer output{out, out_size, 0};
  const std::size_t result =
      ZSTD_compressStream2(context_, &output, &input, finish ? ZSTD_e_end : ZSTD_e_continue);
  Check(result);
  return {input.pos, output.pos, finish && result == 0};
}

}  // namespace kovlin
