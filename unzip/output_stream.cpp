/*
 * Passes written bytes to a target while folding them into a running CRC-32, counting what the
 * target accepted and reporting each change of percentage to an optional callback.
 */
#include "unzip/output_stream.h"

#include "archive/errors.h"
#include "archive/utils/percent.h"
#include "deflate/crc32.h"

namespace kovlin {

std::int64_t TAbUnzipOutputStream::Write(const void* buffer, std::int64_t count) {
  // The CRC covers all count bytes even when the target takes fewer.
  UpdateCrc32(running_crc_, buffer, count);
  const std::int64_t written = target_.Write(buffer, count);
  if (written > 0) bytes_written_ += written;
  if (on_progress_) {
    bool abort = false;
    const std::uint8_t progress = PercentOf(expected_size_, bytes_written_);
    // The callback runs only when the percentage changes, so unchanged writes cost no call.
    if (progress != current_progress_) {
      on_progress_(progress, abort);
      current_progress_ = progress;
    }
    if (abort) throw EAbUserAbort();
  }
  return written;
}

std::int64_t TAbUnzipOutputStream::Read(void*, std::int64_t) {
  throw EAbException("TAbUnzipOutputStream.Read not supported");
}

std::int64_t TAbUnzipOutputStream::Seek(std::int64_t offset, SeekOrigin origin) {
  return target_.Seek(offset, origin);
}

}  // namespace kovlin
