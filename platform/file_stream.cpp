/*
 * Reads, writes and copies files through POSIX descriptors. For regular files and block devices
 * the stream keeps its own position and reads and writes at it with pread and pwrite, so the
 * descriptor's offset never moves during reads and writes. Other descriptors, such as pipes or
 * terminals, use plain read, write and lseek. A short write records its errno, and FailWrite
 * reports that errno. Copies between positioned files go through copy_file_range in the kernel and
 * fall back to the generic Stream copy.
 */
#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

int OpenFlags(FileMode mode) {
  switch (mode) {
    case FileMode::kCreate:
      // Creating truncates an existing file to zero bytes and opens it for reading as well as
      // writing.
      return O_RDWR | O_CREAT | O_TRUNC;
    case FileMode::kOpenRead:
      return O_RDONLY;
    case FileMode::kOpenWrite:
      return O_WRONLY;
    case FileMode::kOpenReadWrite:
      return O_RDWR;
  }
  // A value outside the enumeration opens read-only.
  return O_RDONLY;
}

}  // namespace

FileStream::FileStream(const std::string& file_name, FileMode mode) : file_name_(file_name) {
  do {
    // The open is retried while a signal interrupts it; 0666 is the mode, before the umask, for a
    // file that gets created.
    fd_ = ::open(file_name.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const std::string reason = std::strerror(errno);
    if (mode == FileMode::kCreate)
      throw FileCreateError("Cannot create file \"" + file_name + "\". " + reason);
    throw FileOpenError("Cannot open file \"" + file_name + "\". " + reason);
  }
  struct stat info;
  if (::fstat(fd_, &info) == 0) {
    // Opening a folder read-only succeeds, so it is refused here with the EISDIR text, and the
    // descriptor is closed first.
    if (S_ISDIR(info.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw FileOpenError("Cannot open file \"" + file_name + "\". " + std::strerror(EISDIR));
    }
    // Only these kinds get a tracked position. For any other kind the position is left untouched,
    // and a negative position routes every call to the descriptor itself.
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) position_ = 0;
  }
}

// The stream adopts the descriptor, and the destructor closes it. A positioned file starts at the
// descriptor's current offset, or at -1 if lseek fails.
FileStream::FileStream(int fd, const std::string& file_name) : file_name_(file_name), fd_(fd) {
  struct stat info;
  if (::fstat(fd_, &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)))
    position_ = ::lseek(fd_, 0, SEEK_CUR);
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops until count bytes arrive, end of file (read returns 0) or an error; the short total is the
// only sign of either.
std::int64_t ReadHandle(int fd, void* buffer, std::int64_t count) {
  auto* out = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, out + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t WriteHandle(int fd, const void* buffer, std::int64_t count) {
  const auto* in = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, in + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t SeekHandle(int fd, std::int64_t offset, SeekOrigin origin) {
  int whence = SEEK_SET;
  if (origin == soCurrent)
    whence = SEEK_CUR;
  else if (origin == soEnd)
    whence = SEEK_END;
  return ::lseek(fd, offset, whence);
}

std::int64_t FileStream::Read(void* buffer, std::int64_t count) {
  // Unpositioned descriptors read in sequence. Otherwise pread at position_ + done leaves the
  // descriptor's own offset alone.
  if (position_ < 0) return ReadHandle(fd_, buffer, count);
  auto* out = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, static_cast<std::size_t>(count - done),
                              static_cast<off_t>(position_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  position_ += done;
  return done;
}

std::int64_t FileStream::Write(const void* buffer, std::int64_t count) {
  // Cleared so that a short write which set no errno can be told apart below.
  errno = 0;
  std::int64_t done = 0;
  if (position_ < 0) {
    done = WriteHandle(fd_, buffer, count);
  } else {
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
      const ssize_t n = ::pwrite(fd_, in + done, static_cast<std::size_t>(count - done),
                                 static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    position_ += done;
  }
  // A write that moves nothing without an error has found no room.
  if (done < count) write_error_ = errno != 0 ? errno : ENOSPC;
  return done;
}

void FileStream::FailWrite() {
  // Without a recorded errno the generic failure applies.
  if (write_error_ == 0) Stream::FailWrite();
  throw IoError(write_error_, "Cannot write \"" + file_name_ + "\"");
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (position_ < 0) return SeekHandle(fd_, offset, origin);
  std::int64_t base = 0;
  if (origin == soCurrent) {
    base = position_;
  } else if (origin == soEnd) {
    struct stat info;
    if (::fstat(fd_, &info) != 0) return -1;
    base = info.st_size;
  }
  std::int64_t target = 0;
  // Base 100 with offset -200 gives -100, so the call returns -1 and keeps the position. Seeking
  // past the end is accepted; nothing is written until a later pwrite.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  position_ = target;
  return target;
}

namespace {

// Up to count bytes from the source file's position, moving it; -1 when nothing was copied
// because the pair cannot be copied in the kernel.
std::int64_t CopyInKernel(FileStream& source, int to_fd, std::int64_t* to_offset,
                          std::int64_t count) {
  const std::int64_t start = source.Position();
  if (start < 0) return -1;  // a pipe
  std::int64_t done = 0;
  while (done < count) {
    // At most 1 GiB a call: the system copies less anyway, and the count stays in range.
    const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
    off_t from = static_cast<off_t>(start + done);
    off_t to = to_offset != nullptr ? static_cast<off_t>(*to_offset) : 0;
    const ssize_t n = ::copy_file_range(source.Handle(), &from, to_fd,
                                        to_offset != nullptr ? &to : nullptr, piece, 0);
    if (n < 0 && errno == EINTR) continue;
    // These errors before any byte has moved mean the kernel cannot copy this pair, and the caller
    // falls back. After some bytes have moved, an error just ends the loop.
    if (n < 0 && done == 0 &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
         errno == EBADF || errno == ETXTBSY || errno == EPERM)) {
      return -1;
    }
    if (n <= 0) break;
    done += n;
    if (to_offset != nullptr) *to_offset += n;
  }
  // copy_file_range moved only its own offset copy, so the source position is set past the copied
  // bytes here.
  source.Seek(start + done, soBeginning);
  return done;
}

}  // namespace

std::int64_t CopyToDescriptor(Stream& destination, int to_fd, std::int64_t* to_offset,
                              Stream& source, std::int64_t count) {
  auto* file = dynamic_cast<FileStream*>(&source);
  // Non-file sources and empty counts use the generic copy. The qualified call skips the virtual
  // override, which would lead back into this function.
  if (file == nullptr || count <= 0) return destination.Stream::CopyFrom(source, count);
  const std::int64_t done = CopyInKernel(*file, to_fd, to_offset, count);
  if (done < 0) return destination.Stream::CopyFrom(source, count);
  // After a short kernel copy, the generic copy continues with the remainder from where the source
  // now stands.
  if (done < count) destination.Stream::CopyFrom(source, count - done);
  return count;
}

std::int64_t FileStream::CopyFrom(Stream& source, std::int64_t count) {
  if (position_ < 0) return Stream::CopyFrom(source, count);
  // Passing &position_ lets each kernel piece advance this stream's position.
  return CopyToDescriptor(*this, fd_, &position_, source, count);
}

void FileStream::SetSize(std::int64_t new_size) {
  if (::ftruncate(fd_, new_size) != 0) {
    throw IoError(errno, "Cannot set the size of \"" + file_name_ + "\"");
  }
  // Clamped so that the position never lies past a shrunk end.
  if (position_ > new_size) position_ = new_size;
}

}  // namespace kovlin
