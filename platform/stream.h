// The stream abstraction every part of the engine reads and writes through, and a growable
// in-memory stream.
//
// Counts and positions are signed 64-bit: a negative count reads or writes nothing, and a seek may
// name a position before 0 or past the end (what happens there is the stream's own business).
#pragma once

#include <cstdint>
#include <vector>

namespace kovlin {

// Seek origins. A plain enumeration on purpose: a caller may pass any integer, and a stream that
// checks its origin reports the value it got.
enum SeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class Stream {
 public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Transfer up to count bytes; the result is the number moved (0 at the end of the data).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position and returns the new one.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  // Streams that cannot change their size raise StreamError.
  virtual void SetSize(std::int64_t new_size);

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
  // The size as seek reports it; the position is left where it was.
  std::int64_t Size();

  // Transfer exactly count bytes or raise StreamError ("Stream read error" / "Stream write error").
  // A stream that knows why its write fell short raises that instead (see FailWrite).
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);

  // Copies count bytes from the source's position. A count of 0 copies the whole source from its
  // start. Returns the number of bytes copied; a short source raises StreamError. Streams that
  // can copy faster than through a buffer (file to file in the kernel) override it.
  virtual std::int64_t CopyFrom(Stream& source, std::int64_t count);

 protected:
  // Raises the failure of a write that fell short: StreamError ("Stream write error") here; a
  // file says which file and the system's reason (a full disk), as the user needs to know.
  [[noreturn]] virtual void FailWrite();
};

class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> initial) : data_(std::move(initial)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t new_size) override;

  const std::vector<std::uint8_t>& Data() const { return data_; }
  std::uint8_t* Memory() { return data_.data(); }

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
};

}  // namespace kovlin
