// The traditional ZIP stream cipher: three 32-bit keys advanced by every plain byte, and the
// 12-byte encryption header in front of each entry's data whose last byte lets a reader check a
// password. The engines transform buffers in place; zip/crypt_streams.h puts streams over them.
//
// The cipher is weak by today's measure and its check accepts about one wrong password in 256;
// it stays because every ZIP tool reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "deflate/crc32.h"
#include "zip/zip_constants.h"

namespace kovlin {

// Overwrites memory that held a secret in a way the compiler may not drop as a dead store.
void WipeSecret(void* data, std::size_t size);

// A copy of a passphrase that is wiped when cleared or destroyed, for the one object that has to
// hold a passphrase between being given it and using it.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string_view text) : bytes_(text.begin(), text.end()) {}
  ~SecretBytes() { Clear(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  }
  void Clear() {
    WipeSecret(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The key state shared by both directions. Keys derived from a passphrase decrypt as well as the
// passphrase itself, so they are wiped with the object.
class ZipCipherKeys {
 public:
  ZipCipherKeys() = default;
  ~ZipCipherKeys() { WipeSecret(&state_, sizeof state_); }
  ZipCipherKeys(const ZipCipherKeys&) = delete;
  ZipCipherKeys& operator=(const ZipCipherKeys&) = delete;

  // The starting values, then every byte of the passphrase as a plain byte.
  void Init(std::string_view passphrase) {
    state_ = State{};
    for (char c : passphrase) state_.Update(static_cast<std::uint8_t>(c));
  }

  std::uint8_t Decrypt(std::uint8_t cipher) { return state_.Decrypt(cipher); }
  std::uint8_t Encrypt(std::uint8_t plain) { return state_.Encrypt(plain); }

  // The buffer loops run on a copy of the keys, which the compiler can keep in registers: the
  // bytes written are unsigned char and may alias the object. Decryption is one long dependency
  // chain (each key update needs the byte just decrypted), encryption is not, so decryption runs
  // at about a third of the speed: 45 against 155 MB/s on a 2.1 GHz EPYC core.
  void DecryptBuffer(std::uint8_t* bytes, std::int64_t count) {
    State state = state_;
    for (std::int64_t i = 0; i < count; ++i) bytes[i] = state.Decrypt(bytes[i]);
    state_ = state;
  }
  void EncryptBuffer(std::uint8_t* bytes, std::int64_t count) {
    State state = state_;
    for (std::int64_t i = 0; i < count; ++i) bytes[i] = state.Encrypt(bytes[i]);
    state_ = state;
  }

 private:
  struct State {
    static constexpr std::uint32_t kMultiplier = 134775813;  // 0x08088405

    std::uint32_t key0 = 0x12345678;
    std::uint32_t key1 = 0x23456789;
    std::uint32_t key2 = 0x34567890;

    std::uint8_t KeystreamByte() const {
      const std::uint32_t t = (key2 & 0xFFFF) | 2;
      return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
    }
    void Update(std::uint8_t plain) {
      key0 = Crc32Step(key0, plain);
      key1 = (key1 + (key0 & 0xFF)) * kMultiplier + 1;
      key2 = Crc32Step(key2, static_cast<std::uint8_t>(key1 >> 24));
    }
    std::uint8_t Decrypt(std::uint8_t cipher) {
      const auto plain = static_cast<std::uint8_t>(cipher ^ KeystreamByte());
      Update(plain);
      return plain;
    }
    std::uint8_t Encrypt(std::uint8_t plain) {
      const std::uint8_t k = KeystreamByte();
      Update(plain);
      return static_cast<std::uint8_t>(plain ^ k);
    }
  };

  State state_;
};

class TAbZipDecryptEngine {
 public:
  // Decrypts a copy of the header with keys made from the passphrase (not empty) and answers
  // whether its last byte equals the top byte of the check value. On success the keys stand
  // ready for the first byte of the entry's data.
  bool VerifyHeader(std::span<const std::uint8_t, kEncryptionHeaderLength> header,
                    std::string_view passphrase, std::uint32_t check_value);
  // Decrypts in place; the keys carry over from one call to the next.
  void Decode(void* buffer, std::int64_t count);

  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
  ZipCipherKeys keys_;
};

// The random bytes that open an encryption header.
using EncryptionHeaderRandom = std::array<std::uint8_t, kEncryptionHeaderLength - 2>;

// Ten bytes from the process's generator.
EncryptionHeaderRandom DrawEncryptionHeaderRandom();

class TAbZipEncryptEngine {
 public:
  // Fills the header for a passphrase (not empty): ten random bytes, then the top two bytes of
  // the check value, all encrypted. The keys then stand ready for the first data byte.
  void CreateHeader(std::span<std::uint8_t, kEncryptionHeaderLength> header,
                    std::string_view passphrase, std::uint32_t check_value);
  // The same with random bytes drawn by the caller.
  void CreateHeader(std::span<std::uint8_t, kEncryptionHeaderLength> header,
                    std::string_view passphrase, std::uint32_t check_value,
                    const EncryptionHeaderRandom& random);
  // Encrypts in place; the keys carry over from one call to the next.
  void EncodeBuffer(void* buffer, std::int64_t count);

  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
  ZipCipherKeys keys_;
};

}  // namespace kovlin
