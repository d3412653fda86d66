// The pass-through every decoder writes an entry's bytes into: it counts the CRC-32 and the bytes
// on their way to the real destination and reports the percentage done.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/stream.h"

namespace kovlin {

// Write-only; the target is not owned.
class TAbUnzipOutputStream : public Stream {
 public:
  // Called with each new percentage; setting abort stops the extraction. The archive's
  // OnProgress has this form.
  using ProgressCallback = std::function<void(std::uint8_t progress, bool& abort)>;

  explicit TAbUnzipOutputStream(Stream& target) : target_(target) {}

  // Counts the CRC-32 over all count bytes, passes them on and returns what the target took.
  // When the percentage changed, the callback hears of it; an abort raises EAbUserAbort only
  // after the bytes have reached the target and the CRC-32.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Raises EAbException "TAbUnzipOutputStream.Read not supported".
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // The target's seek.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // The CRC-32 of everything written.
  std::uint32_t Crc32() const { return ~running_crc_; }
  std::int64_t BytesWritten() const { return bytes_written_; }

  // The size that stands for 100 percent: the entry's uncompressed size.
  std::int64_t ExpectedSize() const { return expected_size_; }
  void SetExpectedSize(std::int64_t value) { expected_size_ = value; }
  void SetOnProgress(ProgressCallback callback) { on_progress_ = std::move(callback); }

 private:
  std::int64_t bytes_written_ = 0;
  std::uint32_t running_crc_ = 0xFFFFFFFF;
  std::uint8_t current_progress_ = 0;  // the last percentage reported
  Stream& target_;
  std::int64_t expected_size_ = 0;
  ProgressCallback on_progress_;
};

}  // namespace kovlin
