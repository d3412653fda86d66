/*
 * Buffers logged bytes in a kBufferSize (4096) byte buffer and hands them to an owned stream
 * whenever the buffer fills, with the destructor flushing whatever is left. Write copies the input
 * in pieces and calls FlushToFile each time the buffer is full. When the file takes only part of a
 * flush, the rest stays at the buffer's front and Write stops accepting. Reads, and every seek
 * except the length query, are precondition failures.
 */
#include "deflate/logger.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/file_stream.h"

namespace kovlin {
namespace {

std::unique_ptr<Stream> CreateLogFile(const std::string& file_name) {
  Assert(!file_name.empty(), "TAbLogger.Create: a filename must be provided for the logger");
  return std::make_unique<FileStream>(file_name, FileMode::kCreate);
}

}  // namespace

TAbLogger::TAbLogger(const std::string& file_name) : TAbLogger(CreateLogFile(file_name)) {}

TAbLogger::TAbLogger(std::unique_ptr<Stream> file)
    : buffer_(std::make_unique<std::uint8_t[]>(kBufferSize)), file_(std::move(file)) {}

TAbLogger::~TAbLogger() {
  try {
    FlushToFile();
  } catch (...) {
    // A log that cannot be written is no reason to fail whoever is closing it.
  }
}

bool TAbLogger::FlushToFile() {
  // A negative result counts as zero bytes taken. For example, with 4096 bytes buffered and 1000
  // taken, the other 3096 move to the front and the result is false.
  const std::int64_t taken = std::max<std::int64_t>(file_->Write(buffer_.get(), buffered_), 0);
  if (taken >= buffered_) {
    buffered_ = 0;
    return true;
  }
  std::memmove(buffer_.get(), buffer_.get() + taken, static_cast<std::size_t>(buffered_ - taken));
  buffered_ -= taken;
  return false;
}

std::int64_t TAbLogger::Write(const void* buffer, std::int64_t count) {
  // A full buffer that the file will not drain means no byte is accepted.
  if (buffered_ == kBufferSize && !FlushToFile()) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::int64_t accepted = 0;
  while (accepted < count) {
    if (buffered_ == kBufferSize && !FlushToFile()) break;
    // For example, with 4000 bytes buffered and count 200, 96 bytes fill the buffer, it is
    // flushed, and the next pass copies the other 104.
    const std::int64_t n = std::min(count - accepted, kBufferSize - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes + accepted, static_cast<std::size_t>(n));
    buffered_ += n;
    accepted += n;
  }
  return accepted;
}

std::int64_t TAbLogger::Read(void*, std::int64_t) {
  Assert(false, "TAbLogger.Read: loggers are write-only, no reading allowed");
  return 0;
}

std::int64_t TAbLogger::Seek(std::int64_t offset, SeekOrigin origin) {
  // The length logged so far is the file's position plus the bytes still buffered.
  if (offset == 0 && (origin == soCurrent || origin == soEnd))
    return file_->Seek(0, soCurrent) + buffered_;
  Assert(false, "TAbLogger.Seek: loggers are write-only, no seeking allowed");
  return 0;
}

void TAbLogger::WriteLine(const std::string& text) {
  if (!text.empty()) Write(text.data(), static_cast<std::int64_t>(text.size()));
  if (line_ending_ == leCrLf)
    Write("\r\n", 2);
  else
    Write("\n", 1);
}

}  // namespace kovlin
