/*
 * Wraps an AES entry's stored bytes: the salt, two check bytes, the encrypted data, then the
 * ten-byte authentication code. AesDecryptStream reads the salt and check when it is made, needs
 * TryPassword to pass before Read or Seek, decrypts as it reads, authenticates each encrypted byte
 * once and in order, and Authentic compares the result to the stored code. AesEncryptStream writes
 * the salt and check at once, encrypts each Write, and appends the code on Finish.
 */
#include "zip/aes_streams.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/errors.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

constexpr std::int64_t kChunk = 64 * 1024;

}  // namespace

AesDecryptStream::AesDecryptStream(std::unique_ptr<Stream> source, std::int64_t packed_size,
                                   AesStrength strength)
    : source_(std::move(source)), strength_(strength) {
  const int salt_length = AesSaltLength(strength);
  // With AES-256 and packed_size 1000, the data is 1000 - 16 - 2 - 10 = 972 bytes. A packed size
  // too small for this framing makes the archive invalid.
  length_ = packed_size - salt_length - kAesPasswordCheckLength - kAesAuthenticationCodeLength;
  if (length_ < 0) throw EAbZipInvalid();
  source_->ReadBuffer(salt_.data(), salt_length);
  source_->ReadBuffer(stored_check_.data(), kAesPasswordCheckLength);
  // Offset 0 of the data lies at this source position.
  base_ = source_->Position();
}

AesDecryptStream::~AesDecryptStream() = default;

bool AesDecryptStream::TryPassword(std::string_view password) {
  auto cipher = std::make_unique<AesEntryCipher>(
      password, std::span<const std::uint8_t>(salt_.data(), AesSaltLength(strength_)), strength_);
  // Two check bytes let about one wrong password in 65536 through, and only Authentic tells those
  // apart. A failed try leaves any cipher from an earlier pass in place.
  if (CRYPTO_memcmp(cipher->PasswordCheck().data(), stored_check_.data(),
                    kAesPasswordCheckLength) != 0) {
    return false;
  }
  cipher_ = std::move(cipher);
  return true;
}

std::int64_t AesDecryptStream::Read(void* buffer, std::int64_t count) {
  Assert(cipher_ != nullptr, "AesDecryptStream.Read: no password has passed");
  Assert(!verdict_.has_value(), "AesDecryptStream.Read: the entry has been authenticated");
  // Stops at length_, so the code after the data is never returned as content.
  const std::int64_t wanted = std::clamp<std::int64_t>(length_ - position_, 0, count);
  if (wanted == 0) return 0;
  const std::int64_t got = source_->Read(buffer, wanted);
  if (got <= 0) return got;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // Bytes read again after a backward seek have been authenticated already.
  if (position_ + got > authenticated_) {
    // With authenticated_ at 100, position_ at 60 and 80 bytes read, seen is 40, so bytes 100 to
    // 139 are authenticated and authenticated_ becomes 140.
    const std::int64_t seen = authenticated_ - position_;
    cipher_->Authenticate(bytes + seen, static_cast<std::size_t>(got - seen));
    authenticated_ = position_ + got;
  }
  // The XOR comes after the authentication, which needs the bytes still encrypted.
  cipher_->ApplyKeystream(bytes, static_cast<std::size_t>(got));
  position_ += got;
  return got;
}

std::int64_t AesDecryptStream::Write(const void*, std::int64_t) {
  throw EAbException("AesDecryptStream.Write not supported");
}

std::int64_t AesDecryptStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t target = position_;
  switch (origin) {
    case soBeginning:
      target = offset;
      break;
    case soCurrent:
      target = position_ + offset;
      break;
    case soEnd:
      target = length_ + offset;
      break;
  }
  target = std::clamp<std::int64_t>(target, 0, length_);
  if (target == position_) return position_;
  Assert(cipher_ != nullptr, "AesDecryptStream.Seek: no password has passed");
  // The HMAC must see every encrypted byte in order, so a jump past what was read feeds it the gap
  // first.
  if (target > authenticated_) AuthenticateUpTo(target);
  source_->Seek(base_ + target, soBeginning);
  // Data offsets and keystream offsets are the same, so the counter moves to target.
  cipher_->SeekKeystream(static_cast<std::uint64_t>(target));
  position_ = target;
  return position_;
}

void AesDecryptStream::AuthenticateUpTo(std::int64_t end) {
  // Reads encrypted bytes without decrypting them, then returns the source to position_ so that
  // Read goes on where it was.
  source_->Seek(base_ + authenticated_, soBeginning);
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min(kChunk, end - authenticated_)));
  while (authenticated_ < end) {
    const std::int64_t count = std::min<std::int64_t>(end - authenticated_, chunk.size());
    source_->ReadBuffer(chunk.data(), count);
    cipher_->Authenticate(chunk.data(), static_cast<std::size_t>(count));
    authenticated_ += count;
  }
  source_->Seek(base_ + position_, soBeginning);
}

bool AesDecryptStream::Authentic() {
  // The authenticator can be finished only once, so the first verdict is kept and Read refuses to
  // run after it.
  if (verdict_) return *verdict_;
  Assert(cipher_ != nullptr, "AesDecryptStream.Authentic: no password has passed");
  if (authenticated_ < length_) AuthenticateUpTo(length_);
  AesAuthenticationCode stored{};
  // The stored code sits right after the data.
  source_->Seek(base_ + length_, soBeginning);
  source_->ReadBuffer(stored.data(), kAesAuthenticationCodeLength);
  verdict_ = SameAuthenticationCode(cipher_->FinishAuthentication(), stored);
  return *verdict_;
}

AesEncryptStream::AesEncryptStream(Stream& target, std::string_view password, AesStrength strength,
                                   const AesSalt& salt)
    : target_(target),
      cipher_(password, std::span<const std::uint8_t>(salt.data(), AesSaltLength(strength)),
              strength) {
  // The salt and check come before any data, so they are written when the stream is made.
  target_.WriteBuffer(salt.data(), AesSaltLength(strength));
  target_.WriteBuffer(cipher_.PasswordCheck().data(), kAesPasswordCheckLength);
}

AesEncryptStream::~AesEncryptStream() {
  // The buffer last held plain text that Write copied in.
  if (!work_buffer_.empty()) OPENSSL_cleanse(work_buffer_.data(), work_buffer_.size());
}

void AesEncryptStream::Finish() {
  // FinishAuthentication closes the authenticator, so Finish may run only once, and Write refuses
  // to run after it.
  Assert(!finished_, "AesEncryptStream.Finish: finished already");
  finished_ = true;
  const AesAuthenticationCode code = cipher_.FinishAuthentication();
  target_.WriteBuffer(code.data(), kAesAuthenticationCodeLength);
}

std::int64_t AesEncryptStream::Read(void*, std::int64_t) {
  throw EAbException("AesEncryptStream.Read not supported");
}

std::int64_t AesEncryptStream::Write(const void* buffer, std::int64_t count) {
  Assert(!finished_, "AesEncryptStream.Write: the stream is finished");
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    // Copied in chunks of up to 64 KiB, because Encrypt works in place and the caller's buffer is
    // const.
    const std::int64_t chunk = std::min(count - done, kChunk);
    if (static_cast<std::int64_t>(work_buffer_.size()) < chunk) {
      work_buffer_.resize(static_cast<std::size_t>(chunk));
    }
    std::memcpy(work_buffer_.data(), in + done, static_cast<std::size_t>(chunk));
    cipher_.Encrypt(work_buffer_.data(), static_cast<std::size_t>(chunk));
    // The code covers every byte encrypted, so a short write ends the entry.
    target_.WriteBuffer(work_buffer_.data(), chunk);
    done += chunk;
    written_ += chunk;
  }
  return done;
}

std::int64_t AesEncryptStream::Seek(std::int64_t offset, SeekOrigin origin) {
  // Only the current position may be asked for; the answer is the count of bytes written.
  if ((origin == soCurrent && offset == 0) || (origin == soEnd && offset == 0)) return written_;
  if (origin == soBeginning && offset == written_) return written_;
  throw EAbException("AesEncryptStream.Seek not supported");
}

}  // namespace kovlin
