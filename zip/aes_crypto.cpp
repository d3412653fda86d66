/*
 * Implements the AES entry cipher over libcrypto. The constructor derives the encryption key, the
 * authentication key and the check bytes in one PBKDF2 call, keys an AES-ECB context and an
 * HMAC-SHA1 context, and then wipes the derived bytes. Counter mode is built by hand: counters are
 * encrypted with ECB into keystream, which is XORed into the data, and a part-used block is
 * carried between calls in keystream_ and keystream_used_. Authentication runs separately over the
 * encrypted bytes. Salts come from a replaceable process-wide source or from RAND_bytes.
 */
#include "zip/aes_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "archive/errors.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

// Writer and reader must derive with the same count, or the keys and check bytes differ.
constexpr int kPbkdf2Iterations = 1000;
constexpr std::size_t kBlock = 16;
// Keystream made per call into the cipher: many blocks at once let AES-NI work on several in
// parallel.
constexpr std::size_t kKeystreamChunk = 16 * 1024;

// Atomic because DrawAesSalt may run on any thread while a test sets the source.
std::atomic<AesSaltSource> salt_source{nullptr};

[[noreturn]] void CryptoFailure(const char* what) {
  throw EAbException(std::string("AES: ") + what + " failed in libcrypto");
}

const EVP_CIPHER* EcbCipher(AesStrength strength) {
  switch (strength) {
    case AesStrength::k128:
      return EVP_aes_128_ecb();
    case AesStrength::k192:
      return EVP_aes_192_ecb();
    case AesStrength::k256:
      return EVP_aes_256_ecb();
  }
  return nullptr;
}

// The counter block of a block number: its 64 bits in little-endian order, then zeros.
void PutCounter(std::uint8_t* block, std::uint64_t counter) {
  // Counter 3, say, gives 03 followed by seven zero bytes, then the eight zero bytes below.
  for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  std::memset(block + 8, 0, 8);
}

// Eight bytes at a time: the buffers may overlap for all the compiler knows, so it would not
// widen a byte loop itself.
void XorInto(std::uint8_t* data, const std::uint8_t* keystream, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, data + i, 8);
    std::memcpy(&b, keystream + i, 8);
    a ^= b;
    std::memcpy(data + i, &a, 8);
  }
  // The last count % 8 bytes, one at a time.
  for (; i < count; ++i) data[i] ^= keystream[i];
}

}  // namespace

AesEntryCipher::AesEntryCipher(std::string_view password, std::span<const std::uint8_t> salt,
                               AesStrength strength) {
  const int key_length = AesKeyLength(strength);
  Assert(salt.size() >= static_cast<std::size_t>(AesSaltLength(strength)),
         "AesEntryCipher: salt too short");
  // The encryption key, the authentication key, then the check bytes.
  std::array<std::uint8_t, 2 * 32 + kAesPasswordCheckLength> derived{};
  // The three parts laid end to end: 2*16+2 = 34 bytes for AES-128 and 2*32+2 = 66 for AES-256, so
  // the array is sized for the largest.
  const int derived_length = 2 * key_length + kAesPasswordCheckLength;
  // Clears the derived bytes on every way out, including the throws below, so no key stays on the
  // stack.
  struct Wipe {
    std::array<std::uint8_t, 2 * 32 + kAesPasswordCheckLength>& bytes;
    ~Wipe() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  } wipe{derived};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        AesSaltLength(strength), kPbkdf2Iterations, EVP_sha1(), derived_length,
                        derived.data()) != 1) {
    CryptoFailure("key derivation");
  }
  std::copy_n(derived.data() + 2 * key_length, kAesPasswordCheckLength, check_.begin());

  cipher_ = EVP_CIPHER_CTX_new();
  // A constructor that throws gets no destructor call, so each failure path frees the contexts
  // made so far itself; the cipher takes the first key_length derived bytes and no IV, since ECB
  // here only turns counters into keystream.
  if (cipher_ == nullptr ||
      EVP_EncryptInit_ex(cipher_, EcbCipher(strength), nullptr, derived.data(), nullptr) != 1) {
    EVP_CIPHER_CTX_free(cipher_);
    CryptoFailure("cipher set-up");
  }
  EVP_CIPHER_CTX_set_padding(cipher_, 0);

  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  mac_ = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
  EVP_MAC_free(hmac);
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_END};
  // The HMAC key is the second key_length bytes of the derivation.
  if (mac_ == nullptr || EVP_MAC_init(mac_, derived.data() + key_length,
                                      static_cast<std::size_t>(key_length), params) != 1) {
    EVP_MAC_CTX_free(mac_);
    EVP_CIPHER_CTX_free(cipher_);
    CryptoFailure("authenticator set-up");
  }
}

AesEntryCipher::~AesEntryCipher() {
  // Both free functions wipe the key schedules they hold.
  EVP_MAC_CTX_free(mac_);
  EVP_CIPHER_CTX_free(cipher_);
  OPENSSL_cleanse(keystream_.data(), keystream_.size());
}

void AesEntryCipher::FillKeystreamBlock() {
  // One block's keystream for counter next_block_, which then advances; the whole block counts as
  // unused.
  std::array<std::uint8_t, kBlock> counter{};
  PutCounter(counter.data(), next_block_++);
  int out_length = 0;
  if (EVP_EncryptUpdate(cipher_, keystream_.data(), &out_length, counter.data(), kBlock) != 1) {
    CryptoFailure("encryption");
  }
  keystream_used_ = 0;
}

void AesEntryCipher::ApplyKeystream(std::uint8_t* data, std::size_t count) {
  // The rest of a block begun by the previous call.
  const std::size_t head = std::min(count, kBlock - keystream_used_);
  XorInto(data, keystream_.data() + keystream_used_, head);
  keystream_used_ += head;
  data += head;
  count -= head;
  // Whole blocks, a chunk of counters at a time.
  if (count >= kBlock) {
    thread_local std::vector<std::uint8_t> stream;
    stream.resize(kKeystreamChunk);
    while (count >= kBlock) {
      // Whole blocks only, at most one chunk: 40 bytes left gives 32 here and 8 for the tail.
      const std::size_t bytes = std::min(count / kBlock * kBlock, kKeystreamChunk);
      for (std::size_t at = 0; at < bytes; at += kBlock) PutCounter(&stream[at], next_block_++);
      int out_length = 0;
      // Encrypts the counters in place: the ECB output of each counter block is that block's
      // keystream.
      if (EVP_EncryptUpdate(cipher_, stream.data(), &out_length, stream.data(),
                            static_cast<int>(bytes)) != 1) {
        CryptoFailure("encryption");
      }
      XorInto(data, stream.data(), bytes);
      data += bytes;
      count -= bytes;
    }
    // What the keystream was stays behind in the buffer: it would decrypt what it covered.
    OPENSSL_cleanse(stream.data(), stream.size());
  }
  if (count > 0) {
    FillKeystreamBlock();
    XorInto(data, keystream_.data(), count);
    keystream_used_ = count;
  }
}

void AesEntryCipher::Encrypt(std::uint8_t* data, std::size_t count) {
  ApplyKeystream(data, count);
  Authenticate(data, count);
}

void AesEntryCipher::Decrypt(std::uint8_t* data, std::size_t count) {
  // Authenticated before the XOR, which overwrites the encrypted bytes in place.
  Authenticate(data, count);
  ApplyKeystream(data, count);
}

void AesEntryCipher::Authenticate(const std::uint8_t* data, std::size_t count) {
  // Zero-length input makes no call.
  if (count > 0 && EVP_MAC_update(mac_, data, count) != 1) CryptoFailure("authentication");
}

void AesEntryCipher::SeekKeystream(std::uint64_t offset) {
  // For offset 40, the byte lies in block 1 + 40/16 = 3 at byte 8: that block is made now,
  // next_block_ becomes 4 and keystream_used_ becomes 8. For offset 32 nothing is made, and the
  // next call starts with block 3.
  next_block_ = 1 + offset / kBlock;
  keystream_used_ = kBlock;
  if (offset % kBlock != 0) {
    FillKeystreamBlock();
    keystream_used_ = offset % kBlock;
  }
}

AesAuthenticationCode AesEntryCipher::FinishAuthentication() {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> full{};
  std::size_t length = 0;
  if (EVP_MAC_final(mac_, full.data(), &length, full.size()) != 1 ||
      length < kAesAuthenticationCodeLength) {
    CryptoFailure("authentication");
  }
  AesAuthenticationCode code{};
  std::copy_n(full.begin(), kAesAuthenticationCodeLength, code.begin());
  return code;
}

bool SameAuthenticationCode(const AesAuthenticationCode& a, const AesAuthenticationCode& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

AesSalt DrawAesSalt(AesStrength strength) {
  AesSalt salt{};
  const auto length = static_cast<std::size_t>(AesSaltLength(strength));
  // A set source fills the bytes itself; the bytes past length stay zero either way, since salt
  // starts zeroed.
  if (const AesSaltSource source = salt_source.load()) {
    source(salt.data(), length);
  } else if (RAND_bytes(salt.data(), static_cast<int>(length)) != 1) {
    CryptoFailure("drawing a salt");
  }
  return salt;
}

void SetAesSaltSource(AesSaltSource source) { salt_source.store(source); }

}  // namespace kovlin
