// A stream over an open file descriptor.
#pragma once

#include <string>

#include "platform/stream.h"

namespace kovlin {

enum class FileMode {
  kCreate,      // create anew (an existing file is truncated), read and write
  kOpenRead,    // existing file, read only
  kOpenWrite,   // existing file, write only
  kOpenReadWrite,
};

class FileStream : public Stream {
 public:
  // Raises FileCreateError or FileOpenError, naming the file and the system's reason.
  FileStream(const std::string& file_name, FileMode mode);
  ~FileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Returns -1 when the system refuses the position (a negative one, say).
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t new_size) override;

  const std::string& FileName() const { return file_name_; }
  int Handle() const { return fd_; }

 private:
  std::string file_name_;
  int fd_ = -1;
};

}  // namespace kovlin
