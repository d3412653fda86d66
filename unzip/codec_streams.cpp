/*
 * Supplies the buffering that every library codec stream shares, so a subclass only performs one
 * Decode or Encode step. Decoding reads the source into a 128 KiB input buffer, passes the
 * unconsumed part and the caller's room to Decode, and tracks what was taken, whether the source
 * ended and whether the content is complete. The source position is saved after each read and
 * restored before the next. Encoding gathers Encode output in a 128 KiB buffer and writes it to
 * the target when it is full or when the encoder stalls. Finish repeats Encode with finish set
 * until the codec reports the end.
 */
#include "unzip/codec_streams.h"

#include <algorithm>

namespace kovlin {
namespace {

constexpr char kInvalidOperation[] = "Invalid stream operation";

}  // namespace

DecompressingStream::DecompressingStream(Stream& source)
    : source_(source),
      source_start_(source.Position()),
      source_position_(source_start_),
      input_(std::make_unique<std::uint8_t[]>(kInputBufferSize)) {}

DecompressingStream::~DecompressingStream() = default;

std::int64_t DecompressingStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || finished_) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  // Someone else may have moved the shared source since the last read.
  if (source_.Position() != source_position_) source_.SetPosition(source_position_);
  while (done < count && !finished_) {
    // Refills only once every buffered byte is taken; after the source returns nothing, Decode is
    // called with an empty span and input_ended set.
    if (input_at_ == input_end_ && !input_ended_) {
      const std::int64_t got = source_.Read(input_.get(), kInputBufferSize);
      input_at_ = 0;
      input_end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
      input_ended_ = got <= 0;
      source_position_ = source_.Position();
    }
    // A codec counts its room in size_t; a slice keeps any count in range on every platform.
    const auto room = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
    const CodecStep step =
        Decode(input_.get() + input_at_, input_end_ - input_at_, out + done, room, input_ended_);
    input_at_ += step.consumed;
    done += static_cast<std::int64_t>(step.produced);
    finished_ = step.finished;
    // Input left that the codec neither took nor turned into output, with room to spare, would
    // loop here for ever: the codecs take input whenever they have room.
    if (!finished_ && step.consumed == 0 && step.produced == 0 && input_at_ < input_end_) {
      throw ECodecError("The decoder stopped making progress");
    }
  }
  // Updated only after the loop, so a Decode that raises leaves the count at what earlier reads
  // returned.
  produced_ += done;
  return done;
}

std::int64_t DecompressingStream::Write(const void*, std::int64_t) {
  throw ECodecError(kInvalidOperation);
}

std::int64_t DecompressingStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (origin == soCurrent && offset == 0) return produced_;
  if (origin == soBeginning && offset == 0) {
    // The codec forgets its state first; the source and every buffer counter then return to their
    // state at construction.
    Restart();
    source_.SetPosition(source_start_);
    source_position_ = source_start_;
    input_at_ = input_end_ = 0;
    input_ended_ = finished_ = false;
    produced_ = 0;
    return 0;
  }
  std::int64_t skip;
  if (origin == soCurrent && offset > 0) {
    skip = offset;
  } else if (origin == soBeginning && offset > produced_) {
    skip = offset - produced_;
  } else {
    throw ECodecError(kInvalidOperation);
  }
  auto discard = std::make_unique<std::uint8_t[]>(64 * 1024);
  while (skip > 0) {
    const std::int64_t n = std::min<std::int64_t>(skip, 64 * 1024);
    ReadBuffer(discard.get(), n);
    skip -= n;
  }
  return produced_;
}

void CopyDecodedContent(DecompressingStream& decoded, Stream& output) {
  auto buffer = std::make_unique<std::uint8_t[]>(DecompressingStream::kInputBufferSize);
  for (;;) {
    const std::int64_t got = decoded.Read(buffer.get(), DecompressingStream::kInputBufferSize);
    // Read returns 0 only after the content has ended.
    if (got <= 0) return;
    output.WriteBuffer(buffer.get(), got);
  }
}

CompressingStream::CompressingStream(Stream& target)
    : target_(target), output_(std::make_unique<std::uint8_t[]>(kOutputBufferSize)) {}

CompressingStream::~CompressingStream() = default;

void CompressingStream::Flush() {
  target_.WriteBuffer(output_.get(), static_cast<std::int64_t>(output_used_));
  output_used_ = 0;
}

std::int64_t CompressingStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (finished_) throw ECodecError(kInvalidOperation);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t taken = 0;
  while (taken < count) {
    const auto slice = static_cast<std::size_t>(std::min<std::int64_t>(count - taken, 1 << 30));
    const CodecStep step = Encode(in + taken, slice, output_.get() + output_used_,
                                  kOutputBufferSize - output_used_, false);
    taken += static_cast<std::int64_t>(step.consumed);
    output_used_ += step.produced;
    // A full buffer, or a step that took and produced nothing, means the encoder needs fresh room;
    // if nothing was buffered, writing out the buffer would not help either.
    if (output_used_ == kOutputBufferSize || (step.consumed == 0 && step.produced == 0)) {
      if (output_used_ == 0) throw ECodecError("The encoder stopped making progress");
      Flush();
    }
  }
  // Every byte has been consumed when the loop ends, so the whole count is recorded.
  taken_ += count;
  return count;
}

std::int64_t CompressingStream::Read(void*, std::int64_t) { throw ECodecError(kInvalidOperation); }

std::int64_t CompressingStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (origin == soCurrent && offset == 0) return taken_;
  throw ECodecError(kInvalidOperation);
}

void CompressingStream::Finish() {
  if (finished_) return;
  for (;;) {
    const CodecStep step =
        Encode(nullptr, 0, output_.get() + output_used_, kOutputBufferSize - output_used_, true);
    output_used_ += step.produced;
    if (step.finished) break;
    if (output_used_ == 0 && step.produced == 0) {
      throw ECodecError("The encoder stopped making progress");
    }
    // A step that produced nothing gets a fresh buffer for its next try.
    if (output_used_ == kOutputBufferSize || step.produced == 0) Flush();
  }
  Flush();
  // Set only after the last write, so if the target fails, a later Finish tries again.
  finished_ = true;
}

}  // namespace kovlin
