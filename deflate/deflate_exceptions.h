// The deflate codec's exceptions. They derive from the platform's Exception directly, not from the
// archive engine's exception class: the codec knows nothing of the engine's error codes.
#pragma once

#include <string>

#include "platform/exceptions.h"

namespace kovlin {

// The user cancelled through a progress handler; the archive layer supplies the text.
class EAbAbortProgress : public Exception {
 public:
  using Exception::Exception;
};

// Inflate produced the PartialInflateSize bytes the caller asked for and stops early.
class EAbPartSizedInflate : public Exception {
 public:
  EAbPartSizedInflate() : Exception("") {}
};

// What the bit reader or the inflate decoder found wrong, in its own words.
class EAbInternalInflateError : public Exception {
 public:
  using Exception::Exception;
};

// What Inflate raises in place of an internal inflate error; the cause stays available.
class EAbInflateError : public Exception {
 public:
  explicit EAbInflateError(const std::string& cause)
      : Exception(
            "Rizozoza inflate error, possibly a corrupted compressed stream. (Internal cause: " +
            cause + ")"),
        cause_(cause) {}
  const std::string& Cause() const { return cause_; }

 private:
  std::string cause_;
};

// What the bit writer found wrong, in its own words.
class EAbInternalDeflateError : public Exception {
 public:
  using Exception::Exception;
};

// What Deflate raises in place of an internal deflate error; the cause stays available.
class EAbDeflateError : public Exception {
 public:
  explicit EAbDeflateError(const std::string& cause)
      : Exception("Rizozoza deflate error. (Internal cause: " + cause + ")"), cause_(cause) {}
  const std::string& Cause() const { return cause_; }

 private:
  std::string cause_;
};

}  // namespace kovlin
