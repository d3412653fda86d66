// Streams over an AES entry's data: the salt and the password check in front, the encrypted
// data, the 10-byte authentication code behind it. One decrypts while an entry is read, the
// other encrypts while a new entry is written; both run on zip/aes_crypto.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/stream.h"
#include "zip/aes_crypto.h"

namespace kovlin {

// Read-only. A password must pass TryPassword before anything is read. Positions run over the
// decrypted data; it may seek anywhere in it, and every encrypted byte still enters the
// authentication once, in order.
class AesDecryptStream : public Stream {
 public:
  // The source spans the entry's whole data from its position: salt, check, encrypted bytes,
  // code. Reads the salt and check now (a short read raises "Stream read error"); data too
  // short to hold them and a code raises EAbZipInvalid.
  AesDecryptStream(std::unique_ptr<Stream> source, std::int64_t packed_size, AesStrength strength);
  ~AesDecryptStream() override;

  // Derives the keys for this password and answers whether its check bytes match (about one
  // wrong password in 65536 passes, and fails later by the authentication code). The password
  // is not kept.
  bool TryPassword(std::string_view password);

  // Authenticates whatever encrypted bytes have not been read, then compares the code stored
  // behind them; the answer is given once and repeated after. Reading after it is refused.
  bool Authentic();

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Clamps into the decrypted data. A forward seek authenticates the bytes it passes over.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  // Feeds the authenticator the encrypted bytes from authenticated_ up to end, from the source.
  void AuthenticateUpTo(std::int64_t end);

  std::unique_ptr<Stream> source_;
  AesStrength strength_;
  AesSalt salt_{};
  AesPasswordCheck stored_check_{};
  std::unique_ptr<AesEntryCipher> cipher_;
  std::int64_t base_ = 0;    // the source's position of the first encrypted byte
  std::int64_t length_ = 0;  // encrypted bytes
  std::int64_t position_ = 0;
  // Every encrypted byte before this one has entered the authenticator.
  std::int64_t authenticated_ = 0;
  std::optional<bool> verdict_;
};

// Write-only. Writes the salt and check to the target when made, encrypts everything written
// through it, and writes the authentication code at Finish. Never owns the target.
class AesEncryptStream : public Stream {
 public:
  // A short write raises "Stream write error", here and below.
  AesEncryptStream(Stream& target, std::string_view password, AesStrength strength,
                   const AesSalt& salt);
  ~AesEncryptStream() override;

  // Writes the authentication code; nothing may be written after it.
  void Finish();

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Encrypts a copy (the caller's bytes stay plain) and returns what the target took.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Only the position, for writers that ask where they stand.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 private:
  Stream& target_;
  AesEntryCipher cipher_;
  std::vector<std::uint8_t> work_buffer_;
  std::int64_t written_ = 0;
  bool finished_ = false;
};

}  // namespace kovlin
