// A stream over an open file descriptor.
#pragma once

#include <string>

#include "platform/stream.h"

namespace kovlin {

enum class FileMode {
  kCreate,     // create anew (an existing file is truncated), read and write
  kOpenRead,   // existing file, read only
  kOpenWrite,  // existing file, write only
  kOpenReadWrite,
};

// Transfers on an open descriptor, retrying interrupted and partial calls; the result is the
// number of bytes moved, short only at the end of the file or on an error.
std::int64_t ReadHandle(int fd, void* buffer, std::int64_t count);
std::int64_t WriteHandle(int fd, const void* buffer, std::int64_t count);
// lseek with the stream's origins; -1 when the system refuses the position.
std::int64_t SeekHandle(int fd, std::int64_t offset, SeekOrigin origin);

// Stream::CopyFrom for a destination that writes to a descriptor: from a file stream the bytes
// are copied inside the kernel (copy_file_range) and never pass through this process; what the
// kernel cannot copy (a pipe, another file system, the end of the source) goes through the
// destination's buffered copy, which raises what stopped it. The destination offset is used
// and moved when given, else the descriptor's own.
std::int64_t CopyToDescriptor(Stream& destination, int to_fd, std::int64_t* to_offset,
                              Stream& source, std::int64_t count);

class FileStream : public Stream {
 public:
  // Raises FileCreateError or FileOpenError, naming the file and the system's reason.
  FileStream(const std::string& file_name, FileMode mode);
  // Takes over a descriptor already open (for reading and writing) on the named file, at its
  // offset.
  FileStream(int fd, const std::string& file_name);
  ~FileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Returns -1 when the system refuses the position (a negative one, say).
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t new_size) override;
  // From another file stream, inside the kernel where the system can.
  std::int64_t CopyFrom(Stream& source, std::int64_t count) override;

  const std::string& FileName() const { return file_name_; }
  // For calls that leave the file offset alone (fsync, fchmod, pread, pwrite): the stream does
  // not use the descriptor's offset.
  int Handle() const { return fd_; }

 protected:
  // The file's name and the system's reason, when a write failed for one.
  [[noreturn]] void FailWrite() override;

 private:
  std::string file_name_;
  int fd_ = -1;
  // Why the last write that fell short did (an errno value); 0 when none did.
  int write_error_ = 0;
  // Where the next read or write goes. Reads and writes on a file name their place (pread,
  // pwrite), so a seek or a question about the position costs no system call: readers move and
  // ask after nearly every header, and those calls were most of the cost of an archive of many
  // small entries. -1 for a descriptor that cannot seek (a pipe), read and written in order.
  std::int64_t position_ = -1;
};

}  // namespace kovlin
