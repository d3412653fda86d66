#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

int OpenFlags(FileMode mode) {
  switch (mode) {
    case FileMode::kCreate: return O_RDWR | O_CREAT | O_TRUNC;
    case FileMode::kOpenRead: return O_RDONLY;
    case FileMode::kOpenWrite: return O_WRONLY;
    case FileMode::kOpenReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

}  // namespace

FileStream::FileStream(const std::string& file_name, FileMode mode) : file_name_(file_name) {
  do {
    fd_ = ::open(file_name.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const std::string reason = std::strerror(errno);
    if (mode == FileMode::kCreate)
      throw FileCreateError("Cannot create file \"" + file_name + "\". " + reason);
    throw FileOpenError("Cannot open file \"" + file_name + "\". " + reason);
  }
  struct stat info;
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw FileOpenError("Cannot open file \"" + file_name + "\". " + std::strerror(EISDIR));
  }
  position_ = 0;  // a file opened without O_APPEND starts at its beginning
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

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
  if (origin == soCurrent) whence = SEEK_CUR;
  else if (origin == soEnd) whence = SEEK_END;
  return ::lseek(fd, offset, whence);
}

std::int64_t FileStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t done = ReadHandle(fd_, buffer, count);
  if (position_ >= 0) position_ += done;
  return done;
}

std::int64_t FileStream::Write(const void* buffer, std::int64_t count) {
  const std::int64_t done = WriteHandle(fd_, buffer, count);
  if (position_ >= 0) position_ += done;
  return done;
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (offset == 0 && origin == soCurrent && position_ >= 0) return position_;
  const std::int64_t result = SeekHandle(fd_, offset, origin);
  position_ = result;  // -1 (unknown) when refused
  return result;
}

void FileStream::SetSize(std::int64_t new_size) {
  if (::ftruncate(fd_, new_size) != 0) throw IoError(errno, "Cannot set the size of " + file_name_);
  if (Position() > new_size) Seek(new_size, soBeginning);
}

}  // namespace kovlin
