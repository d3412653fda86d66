// The write-only text log Deflate and Inflate write when the helper names a log file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace kovlin {

enum TAbLineEnding { leCrLf, leLf };

class TAbLogger : public Stream {
 public:
  // Creates the file (an existing one is truncated). An empty name is a precondition failure.
  explicit TAbLogger(const std::string& file_name);
  // Logs into a stream that is already open, and owns it from now on.
  explicit TAbLogger(std::unique_ptr<Stream> file);
  // Hands what is still buffered to the file.
  ~TAbLogger() override;

  // Buffers the bytes, handing every full buffer to the file. Returns the number of bytes
  // accepted, fewer than count only when the file took fewer bytes than offered.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Loggers are write-only: always a precondition failure.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Only offset 0 from the current position or from the end, both giving the length logged so
  // far (bytes in the file plus bytes buffered); anything else is a precondition failure.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Writes the text (when not empty) and the line ending.
  void WriteLine(const std::string& text);

  TAbLineEnding LineEnding() const { return line_ending_; }
  void SetLineEnding(TAbLineEnding value) { line_ending_ = value; }

  static constexpr std::int64_t kBufferSize = 4096;

 private:
  // Writes the buffered bytes to the file in one call; when the file takes only part, the rest
  // moves to the front of the buffer and the result is false.
  bool FlushToFile();

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t buffered_ = 0;
  TAbLineEnding line_ending_ = leCrLf;
  std::unique_ptr<Stream> file_;
};

}  // namespace kovlin
