// A write-only view of another stream that gathers small writes into large ones. Writing an
// archive of many small entries is a header, the data and some padding per entry: three system
// calls each on a file, one per 64 KiB through this view.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/stream.h"

namespace kovlin {

class WriteBehindStream : public Stream {
 public:
  // Starts at the target's position. The target must not be used while the view is in use.
  explicit WriteBehindStream(Stream& target, std::int64_t buffer_size = 64 * 1024);
  // Drops what was not flushed: a view that is left by an exception leaves the target to the
  // caller's clean-up.
  ~WriteBehindStream() override = default;

  // Reading is refused (0 bytes read).
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Keeps small writes; a write that fills the buffer passes it on first. A failed transfer to
  // the target raises StreamError ("Stream write error"), also for bytes an earlier call kept.
  // Bytes may then be missing anywhere since the last flush, so the view is broken: every later
  // call raises too, and what the target holds is not to be used.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Asking for the position costs nothing; any other move passes the kept bytes on first.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t new_size) override;
  // A copy as large as the buffer goes to the target's own copy (a file copies it in the
  // kernel); a smaller one is read straight into the buffer.
  std::int64_t CopyFrom(Stream& source, std::int64_t count) override;

  // Passes the kept bytes on to the target. The caller flushes before it uses the target again.
  void Flush();

 private:
  void PassOn(const void* bytes, std::int64_t count);

  Stream& target_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t kept_ = 0;
  std::int64_t position_ = 0;  // the target position after the kept bytes
  bool broken_ = false;
};

}  // namespace kovlin
