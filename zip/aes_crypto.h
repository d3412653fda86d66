// The cryptography of AES entries, all of it through OpenSSL's libcrypto (EVP): the keys and
// the two password check bytes derived from the password and the entry's salt with
// PBKDF2-HMAC-SHA1 (1000 iterations), AES in the format's counter mode, and the 10-byte
// HMAC-SHA1 authentication code over the encrypted data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "zip/aes_field.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace kovlin {

using AesPasswordCheck = std::array<std::uint8_t, kAesPasswordCheckLength>;
using AesAuthenticationCode = std::array<std::uint8_t, kAesAuthenticationCodeLength>;
// Room for the longest salt; an entry uses the first AesSaltLength bytes.
using AesSalt = std::array<std::uint8_t, kAesMaxSaltLength>;

// One entry's cipher and authenticator. The derived keys live only inside libcrypto's contexts
// and are wiped there when the object goes; the password is not kept.
class AesEntryCipher {
 public:
  // salt holds AesSaltLength(strength) bytes.
  AesEntryCipher(std::string_view password, std::span<const std::uint8_t> salt,
                 AesStrength strength);
  ~AesEntryCipher();
  AesEntryCipher(const AesEntryCipher&) = delete;
  AesEntryCipher& operator=(const AesEntryCipher&) = delete;

  // The two bytes stored after the salt; a reader compares them to reject a wrong password.
  const AesPasswordCheck& PasswordCheck() const { return check_; }

  // In place. Encryption authenticates what it produced, decryption what it was given, so the
  // code always covers the encrypted bytes, in their order.
  void Encrypt(std::uint8_t* data, std::size_t count);
  void Decrypt(std::uint8_t* data, std::size_t count);
  // The two halves of those: the authenticator alone (encrypted bytes), and the keystream alone
  // (one XOR both ways).
  void Authenticate(const std::uint8_t* data, std::size_t count);
  void ApplyKeystream(std::uint8_t* data, std::size_t count);
  // Moves the counter to a byte offset in the encrypted data (the keystream is seekable; the
  // authenticator is not touched).
  void SeekKeystream(std::uint64_t offset);
  // The code over everything authenticated so far; the authenticator is finished by it.
  AesAuthenticationCode FinishAuthentication();

 private:
  void FillKeystreamBlock();

  EVP_CIPHER_CTX* cipher_ = nullptr;
  EVP_MAC_CTX* mac_ = nullptr;
  AesPasswordCheck check_{};
  // The counter of the next block to make; the format's counter starts at 1 and runs in
  // little-endian order.
  std::uint64_t next_block_ = 1;
  // A block's keystream of which only the part from keystream_used_ is still unused.
  std::array<std::uint8_t, 16> keystream_{};
  std::size_t keystream_used_ = 16;
};

// True when the two codes are equal, compared in constant time.
bool SameAuthenticationCode(const AesAuthenticationCode& a, const AesAuthenticationCode& b);

// Fills the salt with AesSaltLength(strength) bytes from the salt source (the system's random
// source unless a test replaced it), the rest with zeros.
AesSalt DrawAesSalt(AesStrength strength);

// Where salts come from: null for the system's random source. Tests set a repeatable one to
// compare archives byte for byte; it may be called from any thread that draws.
using AesSaltSource = void (*)(std::uint8_t* bytes, std::size_t count);
void SetAesSaltSource(AesSaltSource source);

}  // namespace kovlin
