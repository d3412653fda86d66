/*
 * Implements the two bzip2 streams over libbz2. The shared base keeps a reference to the other
 * stream, the position it last left that stream at, the library record wired to malloc and free
 * hooks, and a 64 KiB buffer of compressed bytes. Decompression refills that buffer from the
 * source whenever the library has used it up; in concatenated mode it restarts the library on each
 * following "BZh" stream and carries the earlier output into the total. Compression feeds written
 * bytes in with BZ_RUN and writes the buffer out each time it fills; Finish drains with BZ_FINISH
 * and releases the library.
 */
#include "unzip/bzip2_streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kovlin {
namespace {

constexpr char kInvalidOperation[] = "Invalid stream operation";

// The library's result in words, as the bzip2 program words it: a user meets these on a
// damaged file, and a bare number says nothing to them.
std::string ErrorText(int result) {
  switch (result) {
    case BZ_SEQUENCE_ERROR:
      return "bzip2: the stream was asked for more after its end";
    case BZ_PARAM_ERROR:
      return "bzip2: invalid parameter";
    case BZ_MEM_ERROR:
      return "bzip2: cannot allocate memory";
    case BZ_DATA_ERROR:
      return "bzip2: data is corrupt";
    case BZ_DATA_ERROR_MAGIC:
      return "bzip2: not a bzip2 stream";
    case BZ_IO_ERROR:
      return "bzip2: input/output error";
    case BZ_UNEXPECTED_EOF:
      return "bzip2: unexpected end of input";
    case BZ_OUTBUFF_FULL:
      return "bzip2: output buffer full";
    case BZ_CONFIG_ERROR:
      return "bzip2: the library is misconfigured";
    // Any other result lands here; 32 bytes hold the 13-character prefix plus any int, including
    // its sign.
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "bzip2: error %d", result);
      return text;
    }
  }
}

// The library's allocation hooks: items × size bytes, or null when that overflows or the memory
// is not there (the library then reports BZ_MEM_ERROR).
void* Allocate(void*, int items, int size) {
  std::size_t bytes;
  // A negative count would turn into a huge size_t once cast, so it is refused before the
  // multiplication, which is itself checked for overflow.
  if (items < 0 || size < 0 ||
      __builtin_mul_overflow(static_cast<std::size_t>(items), static_cast<std::size_t>(size),
                             &bytes)) {
    return nullptr;
  }
  return std::malloc(bytes);
}
void Free(void*, void* block) { std::free(block); }

// The library splits each 64-bit counter into two 32-bit halves: high 1 and low 5 give 4294967301.
std::int64_t Total(unsigned int low, unsigned int high) {
  return static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
}

}  // namespace

EBZCompressionError EBZCompressionError::Code(int result) {
  return EBZCompressionError(ErrorText(result));
}
EBZDecompressionError EBZDecompressionError::Code(int result) {
  return EBZDecompressionError(ErrorText(result));
}

// The position is taken at construction, so decompression starts wherever the source stands at
// that moment.
TCustomBZip2Stream::TCustomBZip2Stream(Stream& stream)
    : stream_(stream),
      stream_position_(stream.Position()),
      buffer_(std::make_unique<char[]>(kBufferSize)) {
  record_.bzalloc = Allocate;
  record_.bzfree = Free;
}

TCustomBZip2Stream::~TCustomBZip2Stream() = default;

void TCustomBZip2Stream::RestorePosition() {
  // Seeks only when the position differs, so a stream nobody else moved costs no seek.
  if (stream_.Position() != stream_position_) stream_.SetPosition(stream_position_);
}

// Decompression

TBZDecompressionStream::TBZDecompressionStream(Stream& source) : TCustomBZip2Stream(source) {
  Init();
}

TBZDecompressionStream::TBZDecompressionStream(Stream& source, bool concatenated)
    : TCustomBZip2Stream(source), concatenated_(concatenated) {
  Init();
}

TBZDecompressionStream::~TBZDecompressionStream() { End(); }

void TBZDecompressionStream::Init() {
  // Verbosity 0 and small 0 mean no diagnostics and the faster decoder that uses more memory.
  const int result = BZ2_bzDecompressInit(&record_, 0, 0);
  if (result < 0) throw EBZDecompressionError::Code(result);
  initialized_ = true;
  // With no input pending, the next Read first refills the buffer from the source.
  record_.avail_in = 0;
}

void TBZDecompressionStream::End() {
  // The guard lets the destructor, StartNextStream and Seek all call End without freeing the
  // record twice.
  if (initialized_) BZ2_bzDecompressEnd(&record_);
  initialized_ = false;
}

std::int64_t TBZDecompressionStream::TotalOut() const {
  // Init resets the library's counters for each new stream, so the output of the streams already
  // finished is added here.
  return earlier_out_ + Total(record_.total_out_lo32, record_.total_out_hi32);
}

bool TBZDecompressionStream::StartNextStream() {
  constexpr unsigned int kMagicSize = 3;  // "BZh"
  char* buffer = buffer_.get();
  unsigned int have = record_.avail_in;
  // next_in points inside buffer_ itself, so the regions can overlap and memmove is required.
  if (have > 0) std::memmove(buffer, record_.next_in, have);
  while (have < kMagicSize) {
    const std::int64_t got = stream_.Read(buffer + have, kBufferSize - have);
    if (got <= 0) break;
    have += static_cast<unsigned int>(got);
    stream_position_ = stream_.Position();
  }
  // Fewer than three bytes, or bytes that are not the magic, mean no further stream; Read then
  // marks the content finished.
  if (have < kMagicSize || std::memcmp(buffer, "BZh", kMagicSize) != 0) return false;
  // The total is read before Init clears the counters. Streams of 1000 and 500 bytes give 1500
  // here, and earlier_out_ is set to it, not added to it.
  const std::int64_t produced = TotalOut();
  End();
  Init();
  earlier_out_ = produced;
  // Init set avail_in to 0; the fresh record is pointed back at the bytes already read so that
  // none are lost.
  record_.next_in = buffer;
  record_.avail_in = have;
  return true;
}

std::int64_t TBZDecompressionStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || finished_) return 0;
  // The library counts its output room in an unsigned int: large reads go in slices.
  constexpr std::int64_t kSlice = 1 << 30;
  char* out = static_cast<char*>(buffer);
  std::int64_t produced = 0;
  RestorePosition();
  while (produced < count) {
    const std::int64_t room = std::min(count - produced, kSlice);
    record_.next_out = out + produced;
    record_.avail_out = static_cast<unsigned int>(room);
    while (record_.avail_out > 0) {
      if (record_.avail_in == 0) {
        const std::int64_t got = stream_.Read(buffer_.get(), kBufferSize);
        // In concatenated mode a source that ends inside a stream is an error rather than a short
        // read.
        if (got <= 0 && concatenated_) throw EBZDecompressionError::Code(BZ_UNEXPECTED_EOF);
        // Returns everything written so far: the finished slices plus what this slice has
        // received.
        if (got <= 0) return produced + (room - record_.avail_out);
        record_.next_in = buffer_.get();
        record_.avail_in = static_cast<unsigned int>(got);
        // Saved after each read so that RestorePosition can undo moves made by anyone else between
        // calls.
        stream_position_ = stream_.Position();
      }
      const int result = BZ2_bzDecompress(&record_);
      if (result < 0) throw EBZDecompressionError::Code(result);
      ReportProgress();
      // After a stream ends, either the next stream takes over and decoding continues in the same
      // loop, or the content is complete.
      if (result == BZ_STREAM_END && concatenated_ && !StartNextStream()) {
        finished_ = true;
        return produced + (room - record_.avail_out);
      }
    }
    // The inner loop exits only when avail_out reaches 0, so the whole slice is filled.
    produced += room;
  }
  return count;
}

std::int64_t TBZDecompressionStream::Write(const void*, std::int64_t) {
  throw EBZDecompressionError(kInvalidOperation);
}

std::int64_t TBZDecompressionStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t skip;
  if (origin == soCurrent && offset == 0) return TotalOut();
  if (origin == soBeginning && offset == 0) {
    End();
    Init();
    earlier_out_ = 0;
    finished_ = false;
    // This goes back to position 0 of the source, not to where the source stood at construction.
    stream_.SetPosition(0);
    stream_position_ = 0;
    return 0;
  }
  if (origin == soCurrent && offset > 0) {
    skip = offset;
  } else if (origin == soBeginning && offset > TotalOut()) {
    skip = offset - TotalOut();
  } else {
    throw EBZDecompressionError(kInvalidOperation);
  }
  char discard[4096];
  while (skip > 0) {
    const std::int64_t n = std::min<std::int64_t>(skip, sizeof discard);
    ReadBuffer(discard, n);
    skip -= n;
  }
  return TotalOut();
}

// Compression

TBZCompressionStream::TBZCompressionStream(int block_size_choice, Stream& target)
    : TCustomBZip2Stream(target) {
  Assert(block_size_choice >= 0 && block_size_choice <= 8, "Assertion failure");
  record_.next_out = buffer_.get();
  record_.avail_out = kBufferSize;
  // Choices 0 to 8 become the library's block sizes 1 to 9; a work factor of 0 selects the
  // library's default.
  const int result = BZ2_bzCompressInit(&record_, block_size_choice + 1, 0, 0);
  if (result < 0) throw EBZCompressionError::Code(result);
  initialized_ = true;
}

TBZCompressionStream::~TBZCompressionStream() {
  try {
    // Finish does nothing once it has run, so a caller that already called it pays nothing here.
    Finish();
  } catch (const std::exception&) {
    // Nobody is there to hear it: a caller that cares has called Finish itself.
  }
}

// Writes count bytes from the start of the buffer and hands the library the whole buffer again.
void TBZCompressionStream::WriteBufferedOutput(std::int64_t count) {
  stream_.WriteBuffer(buffer_.get(), count);
  record_.next_out = buffer_.get();
  record_.avail_out = kBufferSize;
  stream_position_ = stream_.Position();
}

std::int64_t TBZCompressionStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  constexpr std::int64_t kSlice = 1 << 30;
  const char* in = static_cast<const char*>(buffer);
  RestorePosition();
  for (std::int64_t taken = 0; taken < count;) {
    const std::int64_t slice = std::min(count - taken, kSlice);
    record_.next_in = const_cast<char*>(in + taken);
    record_.avail_in = static_cast<unsigned int>(slice);
    while (record_.avail_in > 0) {
      const int result = BZ2_bzCompress(&record_, BZ_RUN);
      if (result < 0) throw EBZCompressionError::Code(result);
      // A full buffer stops the library from taking more input, so it is written out before the
      // next call.
      if (record_.avail_out == 0) WriteBufferedOutput(kBufferSize);
      ReportProgress();
    }
    taken += slice;
  }
  return count;
}

std::int64_t TBZCompressionStream::Read(void*, std::int64_t) {
  throw EBZCompressionError(kInvalidOperation);
}

std::int64_t TBZCompressionStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (origin == soCurrent && offset == 0) {
    // The number of bytes the library has taken from writes so far.
    return Total(record_.total_in_lo32, record_.total_in_hi32);
  }
  throw EBZCompressionError(kInvalidOperation);
}

void TBZCompressionStream::Finish() {
  if (!initialized_) return;
  // The library is released however the end goes.
  struct Release {
    TBZCompressionStream& self;
    ~Release() {
      BZ2_bzCompressEnd(&self.record_);
      self.initialized_ = false;
    }
  } release{*this};
  // BZ_FINISH with no pending input makes the library emit everything it still holds, together
  // with the end of the stream.
  record_.avail_in = 0;
  RestorePosition();
  for (;;) {
    const int result = BZ2_bzCompress(&record_, BZ_FINISH);
    if (result < 0) throw EBZCompressionError::Code(result);
    // When the buffer fills exactly at the end, it is written here and reset, so used below comes
    // out 0 and nothing is written twice.
    if (record_.avail_out == 0) WriteBufferedOutput(kBufferSize);
    if (result == BZ_STREAM_END) break;
  }
  // The partly filled remainder: avail_out 65000 leaves 536 bytes to write.
  const std::int64_t used = kBufferSize - record_.avail_out;
  if (used > 0) WriteBufferedOutput(used);
}

}  // namespace kovlin
