#include "unzip/xz_streams.h"

#include <algorithm>

namespace kovlin {
namespace {

constexpr std::uint32_t kDecoderThreads = 2;

[[noreturn]] void Fail(lzma_ret result) { throw ECodecError(XzErrorText(result)); }

}  // namespace

const char* XzErrorText(lzma_ret result) {
  switch (result) {
    case LZMA_MEM_ERROR:
      return "xz: cannot allocate memory";
    case LZMA_MEMLIMIT_ERROR:
      return "xz: the data needs more memory than the decoder's limit";
    case LZMA_FORMAT_ERROR:
      return "xz: not in the .xz format";
    case LZMA_OPTIONS_ERROR:
      return "xz: unsupported options";
    case LZMA_DATA_ERROR:
      return "xz: compressed data is corrupt";
    case LZMA_BUF_ERROR:
      return "xz: unexpected end of input";
    case LZMA_UNSUPPORTED_CHECK:
      return "xz: unsupported type of integrity check";
    default:
      return "xz: internal error";
  }
}

XzDecompressionStream::XzDecompressionStream(Stream& source) : DecompressingStream(source) {
  Start();
}

XzDecompressionStream::~XzDecompressionStream() { lzma_end(&record_); }

void XzDecompressionStream::Start() {
  lzma_mt options{};
  options.flags = LZMA_CONCATENATED;
  options.threads = kDecoderThreads;
  // One limit for both: above it the threaded decoder would fall back to one thread, and the
  // single-threaded one fails; the decoder never asks for more than the limit either way.
  options.memlimit_threading = kXzDecoderMemoryLimit;
  options.memlimit_stop = kXzDecoderMemoryLimit;
  const lzma_ret result = lzma_stream_decoder_mt(&record_, &options);
  if (result != LZMA_OK) Fail(result);
}

void XzDecompressionStream::Restart() {
  lzma_end(&record_);
  record_ = LZMA_STREAM_INIT;
  Start();
}

CodecStep XzDecompressionStream::Decode(const std::uint8_t* in, std::size_t in_size,
                                        std::uint8_t* out, std::size_t out_size, bool input_ended) {
  record_.next_in = in;
  record_.avail_in = in_size;
  record_.next_out = out;
  record_.avail_out = out_size;
  lzma_ret result = lzma_code(&record_, input_ended ? LZMA_FINISH : LZMA_RUN);
  CodecStep step{in_size - record_.avail_in, out_size - record_.avail_out,
                 result == LZMA_STREAM_END};
  // With the input over, a call that moves nothing can only mean the stream was cut short;
  // the library would say so on the next call.
  if (result == LZMA_OK && input_ended && step.consumed == 0 && step.produced == 0) {
    result = LZMA_BUF_ERROR;
  }
  if (result != LZMA_OK && result != LZMA_STREAM_END) Fail(result);
  return step;
}

XzCompressionStream::XzCompressionStream(Stream& target, int level, int threads)
    : CompressingStream(target) {
  lzma_mt options{};
  options.threads = static_cast<std::uint32_t>(std::max(threads, 1));
  options.timeout = 0;
  options.preset = static_cast<std::uint32_t>(std::clamp(level, 0, 9));
  // Blocks of one dictionary's length (at least 4 MiB), whatever the thread count, so the output
  // never depends on it. The library's own choice, three dictionaries (24 MiB at the default
  // level), cut a tar of some 50 MB into two unequal blocks and left a core idle for most of the
  // run; blocks of 8 MiB keep both busy at a cost of about 1 % in size.
  lzma_options_lzma preset{};
  if (lzma_lzma_preset(&preset, options.preset)) Fail(LZMA_OPTIONS_ERROR);
  options.block_size = std::max<std::uint64_t>(preset.dict_size, std::uint64_t{4} << 20);
  options.check = LZMA_CHECK_CRC64;
  const lzma_ret result = lzma_stream_encoder_mt(&record_, &options);
  if (result != LZMA_OK) Fail(result);
}

XzCompressionStream::~XzCompressionStream() {
  try {
    Finish();
  } catch (const std::exception&) {
    // Nobody is there to hear it: a caller that cares has called Finish itself.
  }
  lzma_end(&record_);
}

CodecStep XzCompressionStream::Encode(const std::uint8_t* in, std::size_t in_size,
                                      std::uint8_t* out, std::size_t out_size, bool finish) {
  record_.next_in = in;
  record_.avail_in = in_size;
  record_.next_out = out;
  record_.avail_out = out_size;
  const lzma_ret result = lzma_code(&record_, finish ? LZMA_FINISH : LZMA_RUN);
  if (result != LZMA_OK && result != LZMA_STREAM_END) Fail(result);
  return {in_size - record_.avail_in, out_size - record_.avail_out, result == LZMA_STREAM_END};
}

}  // namespace kovlin
