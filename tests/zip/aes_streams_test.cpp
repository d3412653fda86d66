// The AES entry streams: what one encrypts the other decrypts with the same password, whatever
// the key length, the write and read sizes or the seeks of a decoder; a wrong password fails
// its check, and any altered byte behind the check fails the authentication.
#include "zip/aes_streams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/errors.h"

namespace kovlin {
namespace {

constexpr AesStrength kStrengths[] = {AesStrength::k128, AesStrength::k192, AesStrength::k256};

std::string Plain(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += "satır " + std::to_string(i) + "\n";
  text.resize(size);
  return text;
}

AesSalt FixedSalt() {
  AesSalt salt{};
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xA0 + i);
  return salt;
}

// The entry's data as written: salt, check, encrypted text, code. Written in pieces of the
// given size (0: all at once).
std::vector<std::uint8_t> Encrypt(const std::string& plain, AesStrength strength,
                                  std::size_t piece = 0, const std::string& password = "sır") {
  MemoryStream out;
  AesEncryptStream encrypt(out, password, strength, FixedSalt());
  std::size_t done = 0;
  while (done < plain.size()) {
    const std::size_t count = piece == 0 ? plain.size() : std::min(piece, plain.size() - done);
    EXPECT_EQ(encrypt.Write(plain.data() + done, static_cast<std::int64_t>(count)),
              static_cast<std::int64_t>(count));
    done += count;
  }
  encrypt.Finish();
  return out.Data();
}

std::unique_ptr<AesDecryptStream> Decryptor(const std::vector<std::uint8_t>& data,
                                            AesStrength strength) {
  return std::make_unique<AesDecryptStream>(std::make_unique<MemoryStream>(data),
                                            static_cast<std::int64_t>(data.size()), strength);
}

std::string ReadAll(Stream& stream, std::size_t piece) {
  std::string text;
  std::vector<char> buffer(piece);
  for (;;) {
    const std::int64_t got = stream.Read(buffer.data(), static_cast<std::int64_t>(piece));
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

TEST(AesStreams, WhatIsEncryptedDecryptsAndAuthenticates) {
  // Sizes around the 16-byte block and the 16 KiB keystream chunk; pieces that split blocks.
  for (AesStrength strength : kStrengths) {
    for (std::size_t size : {0, 1, 15, 16, 17, 19, 20, 16384 + 5, 200000}) {
      SCOPED_TRACE(testing::Message() << int(strength) << " " << size);
      const std::string plain = Plain(size);
      const std::vector<std::uint8_t> data = Encrypt(plain, strength);
      EXPECT_EQ(data.size(), size + AesSaltLength(strength) + 2 + 10);
      // The salt leads, as given; the text is not there in the clear.
      EXPECT_EQ(data[0], 0xA0);
      if (size >= 16) {
        EXPECT_EQ(std::string(data.begin(), data.end()).find(plain.substr(0, 16)),
                  std::string::npos);
      }
      // The same bytes whatever the pieces written.
      EXPECT_EQ(Encrypt(plain, strength, 7), data);
      for (std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{70000}}) {
        auto decrypt = Decryptor(data, strength);
        ASSERT_TRUE(decrypt->TryPassword("sır"));
        EXPECT_EQ(ReadAll(*decrypt, piece), plain) << piece;
        EXPECT_TRUE(decrypt->Authentic());
      }
    }
  }
}

TEST(AesStreams, EachKeyLengthAndPasswordGivesItsOwnBytes) {
  const std::string plain = Plain(64);
  const auto a = Encrypt(plain, AesStrength::k256);
  EXPECT_NE(Encrypt(plain, AesStrength::k256, 0, "sir"), a);
  // The same salt's first bytes with a shorter key: another key, another text.
  const auto b = Encrypt(plain, AesStrength::k128);
  EXPECT_NE(std::vector<std::uint8_t>(b.begin() + 10, b.begin() + 74),
            std::vector<std::uint8_t>(a.begin() + 18, a.begin() + 82));
}

TEST(AesStreams, AWrongPasswordFailsItsCheck) {
  const std::vector<std::uint8_t> data = Encrypt(Plain(100), AesStrength::k256);
  auto decrypt = Decryptor(data, AesStrength::k256);
  for (const char* wrong : {"", "Sır", "sır ", "sı"}) EXPECT_FALSE(decrypt->TryPassword(wrong));
  // A later try with the right one still works on the same stream.
  ASSERT_TRUE(decrypt->TryPassword("sır"));
  EXPECT_EQ(ReadAll(*decrypt, 4096), Plain(100));
}

TEST(AesStreams, AnyAlteredByteFailsTheAuthentication) {
  const std::string plain = Plain(1000);
  const std::vector<std::uint8_t> data = Encrypt(plain, AesStrength::k192);
  const std::size_t header = AesSaltLength(AesStrength::k192) + 2;
  // The first and last encrypted bytes, one in the middle, the first and last of the code.
  for (std::size_t at : {header, header + 500, header + 999, data.size() - 10, data.size() - 1}) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> altered = data;
    altered[at] ^= 0x01;
    auto decrypt = Decryptor(altered, AesStrength::k192);
    ASSERT_TRUE(decrypt->TryPassword("sır"));
    // Read in part only, as a decoder that stops early does: the rest is authenticated too.
    std::string some(10, '\0');
    EXPECT_EQ(decrypt->Read(some.data(), 10), 10);
    EXPECT_FALSE(decrypt->Authentic());
    EXPECT_FALSE(decrypt->Authentic());
  }
}

TEST(AesStreams, SeeksReadTheSameTextAndAuthenticateEveryByteOnce) {
  const std::string plain = Plain(50000);
  const std::vector<std::uint8_t> data = Encrypt(plain, AesStrength::k256);
  auto decrypt = Decryptor(data, AesStrength::k256);
  ASSERT_TRUE(decrypt->TryPassword("sır"));
  std::string part(100, '\0');
  ASSERT_EQ(decrypt->Read(part.data(), 100), 100);
  // Back into what was read, as a bit reader gives back its unused bytes.
  EXPECT_EQ(decrypt->Seek(-37, soCurrent), 63);
  ASSERT_EQ(decrypt->Read(part.data(), 100), 100);
  EXPECT_EQ(part, plain.substr(63, 100));
  // Forward past bytes never read, then from a block's middle.
  EXPECT_EQ(decrypt->Seek(40007, soBeginning), 40007);
  ASSERT_EQ(decrypt->Read(part.data(), 100), 100);
  EXPECT_EQ(part, plain.substr(40007, 100));
  EXPECT_EQ(decrypt->Seek(5, soBeginning), 5);
  ASSERT_EQ(decrypt->Read(part.data(), 100), 100);
  EXPECT_EQ(part, plain.substr(5, 100));
  // Seeks stay inside the text.
  EXPECT_EQ(decrypt->Seek(10, soEnd), 50000);
  EXPECT_EQ(decrypt->Read(part.data(), 100), 0);
  EXPECT_TRUE(decrypt->Authentic());
}

TEST(AesStreams, DataTooShortForItsFramingIsRefused) {
  const std::vector<std::uint8_t> data = Encrypt("", AesStrength::k256);
  EXPECT_THROW(
      Decryptor(std::vector<std::uint8_t>(data.begin(), data.end() - 1), AesStrength::k256),
      EAbZipInvalid);
}

}  // namespace
}  // namespace kovlin
