// Streams over libbz2: one that decompresses a bzip2 stream read from a source, and one that
// compresses what is written to it into a target. ZIP entries of method 12 and the BZIP2
// container both go through them.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace kovlin {

// The library's failures. None of them is an engine exception (EAbException): they carry a
// message only, the library's negative result in words for the two stream classes
// ("bzip2: data is corrupt").
class EBZip2Error : public Exception {
 public:
  using Exception::Exception;
};
class EBZCompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
  // The library's result in words.
  static EBZCompressionError Code(int result);
};
class EBZDecompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
  static EBZDecompressionError Code(int result);
};

// What both directions share: the stream on the other side (not owned), where in it the next
// transfer must happen, the library's record with our allocator, and a 64 KiB buffer of
// compressed bytes.
class TCustomBZip2Stream : public Stream {
 public:
  static constexpr std::int64_t kBufferSize = 65536;

  ~TCustomBZip2Stream() override;

  // Called after each step of the library.
  std::function<void(Stream* sender)> OnProgress;

 protected:
  explicit TCustomBZip2Stream(Stream& stream);

  // Puts the other stream back where this one left it, should someone have moved it meanwhile.
  void RestorePosition();
  void ReportProgress() {
    if (OnProgress) OnProgress(this);
  }

  Stream& stream_;
  std::int64_t stream_position_;
  bz_stream record_{};
  std::unique_ptr<char[]> buffer_;
};

// Decompresses the bzip2 stream that starts at the source's position at creation.
class TBZDecompressionStream : public TCustomBZip2Stream {
 public:
  explicit TBZDecompressionStream(Stream& source);
  // With concatenated set, the source is read as a whole file, as bzip2 -d reads it: streams
  // that follow one another are one content, bytes after the last stream that begin no other
  // are ignored (reads then return nothing), and a source that ends inside a stream raises
  // "bzip2: unexpected end of input" instead of ending the content early.
  TBZDecompressionStream(Stream& source, bool concatenated);
  ~TBZDecompressionStream() override;

  // Fills the buffer completely, or returns what was produced when the source runs out first.
  // Asking for more after the bzip2 stream's end raises (the library refuses to go on).
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Raises "Invalid stream operation".
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // 0 from the current position gives the bytes produced so far; 0 from the beginning starts
  // again at the source's position 0; a move forward reads and discards. Anything else raises.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  void Init();
  void End();
  std::int64_t TotalOut() const;
  // After the end of a stream: whether another begins in what follows; the library then starts
  // on it with the bytes already read.
  bool StartNextStream();

  bool initialized_ = false;
  bool concatenated_ = false;
  bool finished_ = false;
  // Produced by the streams before the current one.
  std::int64_t earlier_out_ = 0;
};

// Compresses everything written into the target. The compressed stream is complete after
// Finish, which destruction calls when nobody did.
class TBZCompressionStream : public TCustomBZip2Stream {
 public:
  // Block size choice 0 to 8 selects blocks of 100000 to 900000 bytes.
  TBZCompressionStream(int block_size_choice, Stream& target);
  ~TBZCompressionStream() override;

  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Raises "Invalid stream operation".
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Only 0 from the current position, which gives the bytes taken so far.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Writes the end of the compressed stream and releases the library. A destructor cannot
  // report a full disk: whoever needs to know calls this first. Later calls do nothing.
  void Finish();

 private:
  void WriteBufferedOutput(std::int64_t count);

  bool initialized_ = false;
};

}  // namespace kovlin
