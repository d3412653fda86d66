// The AES extra field (0x9901) that marks a strongly encrypted entry: the entry's method field
// holds 99, and this field names the vendor version (AE-1 or AE-2), the key length and the
// method that really compressed the data. No cryptography here: zip/aes_crypto.h has it.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/extra_field.h"

namespace kovlin {

class TAbZipItem;

inline constexpr std::uint16_t kAesExtraFieldId = 0x9901;
inline constexpr std::uint8_t kMethodAes = 99;
// Version needed to extract an AES entry, as the format's authors set it.
inline constexpr std::uint16_t kVersionAes = 51;

// AE-1 entries keep their CRC-32; AE-2 entries store 0 there and rest on the authentication
// code alone (the CRC of a short plain text would help guess it).
inline constexpr std::uint16_t kAesVersion1 = 1;
inline constexpr std::uint16_t kAesVersion2 = 2;
// Entries smaller than this are written as AE-2.
inline constexpr std::int64_t kAesVersion2Below = 20;

// Key strengths as the field codes them.
enum class AesStrength : std::uint8_t { k128 = 1, k192 = 2, k256 = 3 };

inline constexpr int AesKeyLength(AesStrength strength) {
  return 8 + 8 * static_cast<int>(strength);  // 16, 24, 32 bytes
}
inline constexpr int AesSaltLength(AesStrength strength) {
  return 4 + 4 * static_cast<int>(strength);  // 8, 12, 16 bytes
}
inline constexpr int kAesMaxSaltLength = 16;
inline constexpr int kAesPasswordCheckLength = 2;
inline constexpr int kAesAuthenticationCodeLength = 10;

// How new entries are encrypted when the archive has a password: the traditional cipher that
// every ZIP reader knows, or AES with a 128-, 192- or 256-bit key.
enum class ZipEncryption : std::uint8_t { kTraditional, kAes128, kAes192, kAes256 };

// The key strength of an AES choice; nothing for the traditional cipher.
inline std::optional<AesStrength> AesStrengthFor(ZipEncryption encryption) {
  switch (encryption) {
    case ZipEncryption::kAes128:
      return AesStrength::k128;
    case ZipEncryption::kAes192:
      return AesStrength::k192;
    case ZipEncryption::kAes256:
      return AesStrength::k256;
    case ZipEncryption::kTraditional:
      break;
  }
  return std::nullopt;
}

struct AesFieldInfo {
  std::uint16_t version = kAesVersion2;
  AesStrength strength = AesStrength::k256;
  // The compression method of the data once decrypted.
  std::uint16_t method = 0;
};

// The field's values, or nothing when the block has no AES field or one that is not well
// formed (a size other than 7, another vendor, a version or strength no reader knows).
std::optional<AesFieldInfo> ReadAesField(const TAbExtraField& extra);
void PutAesField(TAbExtraField& extra, const AesFieldInfo& info);

// The AES field of an encrypted entry with method 99, from its central record; nothing for any
// other.
std::optional<AesFieldInfo> AesFieldOf(const TAbZipItem& item);

// The method that decodes the entry's data (the low byte): the AES field's for an AES entry,
// else the method field's. An AES entry without a valid field keeps 99, which no decoder has.
std::uint8_t DataMethodOf(const TAbZipItem& item);

}  // namespace kovlin
