/*
 * Wraps the traditional ZIP cipher engines in streams. The decrypting stream verifies the 12-byte
 * header once through CheckHeader, then decodes each Read in place. The encrypting stream writes a
 * header built from the passphrase and check value when it is made, then encodes a private copy of
 * each Write. Seek in both only forwards to the underlying stream and leaves the engine as it is.
 */
#include "zip/crypt_streams.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/exceptions.h"

namespace kovlin {

TAbDfDecryptStream::TAbDfDecryptStream(Stream& source, std::string_view passphrase,
                                       std::uint32_t check_value)
    : check_value_(check_value), passphrase_(passphrase), source_(source) {}

TAbDfDecryptStream::~TAbDfDecryptStream() = default;

bool TAbDfDecryptStream::CheckHeader() {
  std::array<std::uint8_t, kEncryptionHeaderLength> header{};
  source_.ReadBuffer(header.data(), kEncryptionHeaderLength);
  const std::string_view passphrase = passphrase_.View();
  ready_ = engine_.VerifyHeader(header, passphrase, check_value_);
  // Cleared whatever the outcome, so this stream holds no passphrase after its one verification.
  passphrase_.Clear();
  // Moving back by the header's length leaves the source at the header's first byte, where a new
  // stream with the next password starts.
  if (!ready_) source_.Seek(-kEncryptionHeaderLength, soCurrent);
  return ready_;
}

void TAbDfDecryptStream::OwnSource(std::unique_ptr<Stream> source) {
  // Keeps owned_source_ and source_ the same object, so ownership never changes which stream is
  // read.
  Assert(source.get() == &source_, "TAbDfDecryptStream.OwnSource: not the stream it reads");
  owned_source_ = std::move(source);
}

std::int64_t TAbDfDecryptStream::Read(void* buffer, std::int64_t count) {
  // ready_ is set only by a successful CheckHeader, so reading after a failed check is refused as
  // well.
  Assert(ready_, "TAbDfDecryptStream.Read: the stream header has not been verified");
  const std::int64_t got = source_.Read(buffer, count);
  // Only the bytes that arrived are decoded, so the engine's keys advance by exactly the count
  // read.
  if (got > 0) engine_.Decode(buffer, got);
  return got;
}

std::int64_t TAbDfDecryptStream::Write(const void*, std::int64_t) {
  Assert(false, "TAbDfDecryptStream.Write: the stream is read-only");
  return 0;
}

std::int64_t TAbDfDecryptStream::Seek(std::int64_t offset, SeekOrigin origin) {
  return source_.Seek(offset, origin);
}

TAbDfEncryptStream::TAbDfEncryptStream(Stream& target, std::string_view passphrase,
                                       std::uint32_t check_value,
                                       const EncryptionHeaderRandom* random)
    : target_(target) {
  std::array<std::uint8_t, kEncryptionHeaderLength> header{};
  if (random != nullptr) {
    engine_.CreateHeader(header, passphrase, check_value, *random);
  } else {
    engine_.CreateHeader(header, passphrase, check_value);
  }
  // The header goes out before any data, at the target's current position.
  target_.WriteBuffer(header.data(), kEncryptionHeaderLength);
}

std::int64_t TAbDfEncryptStream::Read(void*, std::int64_t) {
  Assert(false, "TAbDfEncryptStream.Read: the stream is write-only");
  return 0;
}

std::int64_t TAbDfEncryptStream::Write(const void* buffer, std::int64_t count) {
  // The work buffer grows to the largest write but no further than one chunk, so one huge write
  // does not double its memory; the keys run on across chunks, so the output is the same.
  constexpr std::int64_t kMaxChunk = 64 * 1024;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t chunk = std::min(count - done, kMaxChunk);
    // Grows only when needed. A 200 KiB write runs as chunks of 64, 64, 64 and 8 KiB, and the
    // buffer stays at 64 KiB.
    if (static_cast<std::int64_t>(work_buffer_.size()) < chunk) {
      work_buffer_.resize(static_cast<std::size_t>(chunk));
    }
    std::memcpy(work_buffer_.data(), in + done, static_cast<std::size_t>(chunk));
    engine_.EncodeBuffer(work_buffer_.data(), chunk);
    const std::int64_t written = target_.Write(work_buffer_.data(), chunk);
    // A short write counts only what the target took and ends the loop.
    if (written > 0) done += written;
    if (written != chunk) break;
  }
  return done;
}

std::int64_t TAbDfEncryptStream::Seek(std::int64_t offset, SeekOrigin origin) {
  return target_.Seek(offset, origin);
}

}  // namespace kovlin
