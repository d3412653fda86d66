// Streams that decrypt an encrypted entry's data while it is read, and encrypt a new entry's data
// while it is written, through the engines of zip/zip_crypto.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/stream.h"
#include "zip/zip_crypto.h"

namespace kovlin {

// Read-only. Verify the encryption header with CheckHeader before reading; a stream whose check
// failed is dropped and a new one made for the next password.
class TAbDfDecryptStream : public Stream {
 public:
  // Does not own the source until OwnSource is called.
  TAbDfDecryptStream(Stream& source, std::string_view passphrase, std::uint32_t check_value);
  ~TAbDfDecryptStream() override;

  // Reads the 12-byte header (a short read raises "Stream read error") and verifies it. On
  // failure the source is moved back by those 12 bytes, so the next try starts at the same
  // place. The passphrase is forgotten either way: the stream never verifies twice.
  bool CheckHeader();

  // Hands the source to this stream, to be destroyed with it; it must be the source it reads.
  void OwnSource(std::unique_ptr<Stream> source);
  bool OwnsSource() const { return owned_source_ != nullptr; }

  // Reads from the source and decrypts exactly what arrived.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  std::uint32_t check_value_;
  TAbZipDecryptEngine engine_;
  std::unique_ptr<Stream> owned_source_;
  SecretBytes passphrase_;
  bool ready_ = false;
  Stream& source_;
};

// Write-only. Writes the encryption header to the target when it is made, then encrypts
// everything written through it. Never owns the target.
class TAbDfEncryptStream : public Stream {
 public:
  // A short write of the header raises "Stream write error". The header's random bytes are
  // drawn here unless the caller gives them.
  TAbDfEncryptStream(Stream& target, std::string_view passphrase, std::uint32_t check_value,
                     const EncryptionHeaderRandom* random = nullptr);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Encrypts a copy (the caller's bytes stay plain) and returns what the target took.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  std::vector<std::uint8_t> work_buffer_;
  TAbZipEncryptEngine engine_;
  Stream& target_;
};

}  // namespace kovlin
