#include "unzip/wavpack_decoder.h"

#include <wavpack/wavpack.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

// What the library's stream reader works on: the entry's data with room for one byte pushed
// back. The callbacks are called from C, so they never throw: a failure of the stream is kept
// and raised once the library call returns, and the library sees an end of data or a failed
// seek meanwhile.
struct ReaderContext {
  Stream* source = nullptr;
  bool has_pushed_back = false;
  std::uint8_t pushed_back = 0;
  std::exception_ptr error;

  template <typename Call, typename Result>
  Result Guarded(Call call, Result on_failure) {
    if (error) return on_failure;
    try {
      return call();
    } catch (...) {
      error = std::current_exception();
      return on_failure;
    }
  }
  void RaiseKeptError() {
    if (error) std::rethrow_exception(std::exchange(error, nullptr));
  }
};

ReaderContext& Context(void* id) { return *static_cast<ReaderContext*>(id); }

int32_t ReadBytes(void* id, void* data, int32_t count) {
  ReaderContext& context = Context(id);
  if (count <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(data);
  int32_t done = 0;
  if (context.has_pushed_back) {
    out[done++] = context.pushed_back;
    context.has_pushed_back = false;
  }
  return context.Guarded(
      [&] { return done + static_cast<int32_t>(context.source->Read(out + done, count - done)); },
      done);
}

// A byte pushed back has been read from the source but not yet by the library.
uint32_t GetPosition(void* id) {
  ReaderContext& context = Context(id);
  return context.Guarded(
      [&] { return static_cast<uint32_t>(context.source->Position() - context.has_pushed_back); },
      UINT32_MAX);
}

// A seek forgets the byte pushed back, as with ungetc.
int SetPositionAbsolute(void* id, uint32_t position) {
  ReaderContext& context = Context(id);
  context.has_pushed_back = false;
  return context.Guarded(
      [&] {
        context.source->SetPosition(position);
        return 0;
      },
      -1);
}

int SetPositionRelative(void* id, int32_t delta, int mode) {
  ReaderContext& context = Context(id);
  if (mode != soBeginning && mode != soCurrent && mode != soEnd) return -1;
  if (mode == soCurrent && context.has_pushed_back) --delta;
  context.has_pushed_back = false;
  return context.Guarded(
      [&] {
        context.source->Seek(delta, static_cast<SeekOrigin>(mode));
        return 0;
      },
      -1);
}

int PushBackByte(void* id, int c) {
  ReaderContext& context = Context(id);
  return context.Guarded(
      [&] {
        // Only one byte fits: a second one before the first was read is the library's misuse.
        Assert(!context.has_pushed_back, "Assertion failure");
        context.has_pushed_back = true;
        context.pushed_back = static_cast<std::uint8_t>(c);
        return c;
      },
      -1);
}

uint32_t GetLength(void* id) {
  ReaderContext& context = Context(id);
  return context.Guarded([&] { return static_cast<uint32_t>(context.source->Size()); }, 0u);
}

int CanSeek(void*) { return 1; }

int32_t WriteBytes(void* id, void* data, int32_t count) {
  ReaderContext& context = Context(id);
  return context.Guarded([&] { return static_cast<int32_t>(context.source->Write(data, count)); },
                         0);
}

WavpackStreamReader kReader = {
    ReadBytes, GetPosition, SetPositionAbsolute, SetPositionRelative, PushBackByte,
    GetLength, CanSeek,     WriteBytes};

constexpr int kOpenWrapper = OPEN_WRAPPER;  // take the RIFF header and trailer as wrapper bytes
static_assert(kOpenWrapper == 4);

// The library's file, closed however decoding ends.
struct CloseFile {
  void operator()(WavpackContext* file) const { WavpackCloseFile(file); }
};
using WavPackFile = std::unique_ptr<WavpackContext, CloseFile>;

// Hands the wrapper bytes the library holds (a header or a trailer) to the output.
bool WriteWrapper(WavpackContext* file, Stream& output) {
  const uint32_t size = WavpackGetWrapperBytes(file);
  if (size == 0) return false;
  output.WriteBuffer(WavpackGetWrapperData(file), size);
  WavpackFreeWrapper(file);
  return true;
}

// Stores samples as the audio file holds them: 8-bit audio is unsigned, wider samples are
// little-endian two's complement of 2, 3 or 4 bytes.
std::uint8_t* StoreSamples(const int32_t* samples, std::size_t count, int bytes_per_sample,
                           std::uint8_t* out) {
  if (bytes_per_sample == 1) {
    for (std::size_t i = 0; i < count; ++i) *out++ = static_cast<std::uint8_t>(samples[i] + 128);
    return out;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint32_t>(samples[i]);
    for (int b = 0; b < bytes_per_sample; ++b) *out++ = static_cast<std::uint8_t>(value >> (8 * b));
  }
  return out;
}

}  // namespace

void DecompressWavPack(Stream& data, Stream& output) {
  ReaderContext context;
  context.source = &data;
  char error[80] = {};
  WavPackFile file(WavpackOpenFileInputEx(&kReader, &context, nullptr, error, kOpenWrapper, 0));
  context.RaiseKeptError();
  if (!file) throw Exception(std::string("WavPack decompression failed: ") + error);

  WriteWrapper(file.get(), output);

  const int channels = WavpackGetNumChannels(file.get());
  const int bytes_per_sample = WavpackGetBytesPerSample(file.get());
  if (channels < 1 || bytes_per_sample < 1 || bytes_per_sample > 4) {
    throw Exception("WavPack decompression failed: no channels or an unknown sample size");
  }
  constexpr std::size_t kOutputSize = 262144;
  constexpr std::size_t kMaxFrames = 4096;
  const std::size_t frame_bytes = std::size_t(channels) * std::size_t(bytes_per_sample);
  // No request asks for more frames than the output buffer holds, so the sample buffer never
  // needs more than that (4096 frames of every channel would be 64 MiB for 4096 channels).
  const std::size_t frames_per_request =
      std::max<std::size_t>(1, std::min(kMaxFrames, kOutputSize / frame_bytes));
  std::vector<std::uint8_t> out(std::max(kOutputSize, frame_bytes));
  std::vector<int32_t> samples(frames_per_request * std::size_t(channels));

  std::uint8_t* end = out.data();
  for (;;) {
    const std::size_t room = static_cast<std::size_t>(out.data() + out.size() - end);
    const std::size_t ask = std::min(frames_per_request, room / frame_bytes);
    uint32_t unpacked = 0;
    if (ask > 0) {
      unpacked = WavpackUnpackSamples(file.get(), samples.data(), static_cast<uint32_t>(ask));
      context.RaiseKeptError();
      end = StoreSamples(samples.data(), std::size_t{unpacked} * std::size_t(channels),
                         bytes_per_sample, end);
    }
    if (unpacked == 0 || static_cast<std::size_t>(out.data() + out.size() - end) < frame_bytes) {
      output.WriteBuffer(out.data(), end - out.data());
      end = out.data();
    }
    if (ask > 0 && unpacked == 0) break;
  }

  // A trailer (chunks after the audio data) arrives as wrapper bytes once the library has read
  // past the last block; asking for one more sample lets it read on.
  while (WriteWrapper(file.get(), output)) {
    WavpackUnpackSamples(file.get(), samples.data(), 1);
    context.RaiseKeptError();
  }
}

}  // namespace kovlin
