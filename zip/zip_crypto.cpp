/*
 * Implements the traditional ZIP cipher's entry header on top of ZipCipherKeys. The decrypt engine
 * derives keys from the passphrase, runs the header through them, and compares the last plain byte
 * with the top byte of the check value. The encrypt engine builds that header from random bytes
 * plus two check bytes. Buffer calls need a prior successful header call and continue its key
 * state.
 */
#include "zip/zip_crypto.h"

#include <string.h>  // explicit_bzero

#include <array>

#include "platform/exceptions.h"
#include "platform/random.h"

namespace kovlin {

void WipeSecret(void* data, std::size_t size) {
  // The guard keeps a null or empty buffer away from explicit_bzero.
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

bool TAbZipDecryptEngine::VerifyHeader(
    std::span<const std::uint8_t, kEncryptionHeaderLength> header, std::string_view passphrase,
    std::uint32_t check_value) {
  Assert(!passphrase.empty(), "TAbZipDecryptEngine.VerifyHeader: need a passphrase");
  keys_.Init(passphrase);
  // Decrypting advances the keys; the caller's bytes stay as they were.
  std::uint8_t last = 0;
  for (std::uint8_t cipher : header) last = keys_.Decrypt(cipher);
  // Only one byte is compared, so a failed check leaves ready_ false and Decode asserts.
  ready_ = last == static_cast<std::uint8_t>(check_value >> 24);
  return ready_;
}

void TAbZipDecryptEngine::Decode(void* buffer, std::int64_t count) {
  Assert(ready_, "TAbZipDecryptEngine.Decode: must successfully call VerifyHeader first");
  keys_.DecryptBuffer(static_cast<std::uint8_t*>(buffer), count);
}

EncryptionHeaderRandom DrawEncryptionHeaderRandom() {
  EncryptionHeaderRandom random{};
  // RandomBelow(256) yields each value 0 to 255.
  for (std::uint8_t& byte : random) byte = static_cast<std::uint8_t>(RandomBelow(256));
  return random;
}

void TAbZipEncryptEngine::CreateHeader(std::span<std::uint8_t, kEncryptionHeaderLength> header,
                                       std::string_view passphrase, std::uint32_t check_value) {
  CreateHeader(header, passphrase, check_value, DrawEncryptionHeaderRandom());
}

void TAbZipEncryptEngine::CreateHeader(std::span<std::uint8_t, kEncryptionHeaderLength> header,
                                       std::string_view passphrase, std::uint32_t check_value,
                                       const EncryptionHeaderRandom& random) {
  Assert(!passphrase.empty(), "TAbZipEncryptEngine.CreateHeader: need a passphrase");
  // The header minus its two trailing check bytes.
  constexpr int kRandomBytes = kEncryptionHeaderLength - 2;
  // The random bytes are encrypted twice with the same key sequence, as other writers of the
  // format do; a reader only ever decrypts them once, and only their effect on the keys matters.
  keys_.Init(passphrase);
  for (int i = 0; i < kRandomBytes; ++i) header[i] = keys_.Encrypt(random[i]);
  keys_.Init(passphrase);
  for (int i = 0; i < kRandomBytes; ++i) header[i] = keys_.Encrypt(header[i]);
  header[kRandomBytes] = keys_.Encrypt(static_cast<std::uint8_t>(check_value >> 16));
  // The reader compares only this last byte, which holds bits 24 to 31 of the check value.
  header[kRandomBytes + 1] = keys_.Encrypt(static_cast<std::uint8_t>(check_value >> 24));
  // The keys now continue from the final header byte, so EncodeBuffer must process the entry's
  // data next.
  ready_ = true;
}

void TAbZipEncryptEngine::EncodeBuffer(void* buffer, std::int64_t count) {
  Assert(ready_, "TAbZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
  keys_.EncryptBuffer(static_cast<std::uint8_t*>(buffer), count);
}

}  // namespace kovlin
