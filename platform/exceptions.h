// The platform's exception family: the base class that carries a message, and the failures the
// operating-system layer reports. Engine exceptions (archive/errors.h) and the codec's exceptions
// (deflate/deflate_exceptions.h) derive from Exception too.
#pragma once

#include <exception>
#include <string>

namespace kovlin {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A failed system call, with the error number (errno) it left.
class IoError : public Exception {
 public:
  IoError(int error_number, const std::string& what);
  int ErrorNumber() const { return error_number_; }

 private:
  int error_number_;
};

// Reading or writing a stream moved fewer bytes than required ("Stream read error").
class StreamError : public Exception {
 public:
  using Exception::Exception;
};

// A file could not be opened, or could not be created.
class FileOpenError : public Exception {
 public:
  using Exception::Exception;
};
class FileCreateError : public Exception {
 public:
  using Exception::Exception;
};

// A value that names no valid date, time or number.
class ConversionError : public Exception {
 public:
  using Exception::Exception;
};

// A broken precondition: a caller misused a class. The message is the fixed text of the check;
// where it failed is kept beside it.
class AssertionFailure : public Exception {
 public:
  AssertionFailure(std::string message, const char* file, unsigned line);
  const char* File() const { return file_; }
  unsigned Line() const { return line_; }

 private:
  const char* file_;
  unsigned line_;
};

// Throws AssertionFailure with the message when the condition does not hold. The builtins give
// the caller's place (std::source_location is not usable with clang 14 over libstdc++ 12).
inline void Assert(bool condition, const char* message, const char* file = __builtin_FILE(),
                   unsigned line = __builtin_LINE()) {
  if (!condition) throw AssertionFailure(message, file, line);
}

}  // namespace kovlin
