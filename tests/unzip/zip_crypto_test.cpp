// The traditional cipher checked against other programs in both directions: what we encrypt,
// Python's zipfile and Info-ZIP unzip decrypt; what Info-ZIP zip encrypts, we decrypt. The
// archives are built byte by byte here so that nothing but the cipher is under test.
#include "zip/zip_crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "deflate/crc32.h"
#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using Header = std::array<std::uint8_t, kEncryptionHeaderLength>;

std::uint32_t Crc32Of(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, data.data(), static_cast<std::int64_t>(data.size()));
  return ~crc;
}

struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.status = ::pclose(pipe);
  return result;
}

// A one-entry stored archive whose data is the 12-byte header followed by the encrypted text.
// With a data descriptor the check byte comes from the DOS time, else from the CRC-32.
std::string EncryptedStoredArchive(const std::string& name, const std::string& text,
                                   const std::string& password, bool data_descriptor) {
  constexpr std::uint16_t kTime = 0x6B25;  // 13:25:10
  constexpr std::uint16_t kDate = 0x5A8F;  // 2025-04-15
  const std::uint32_t crc = Crc32Of(text);
  const std::uint16_t flag = data_descriptor ? 0x0009 : 0x0001;
  const std::uint32_t check = data_descriptor ? std::uint32_t{kTime} << 16 : crc;

  TAbZipEncryptEngine engine;
  Header header{};
  engine.CreateHeader(header, password, check);
  std::string data(text);
  engine.EncodeBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  const auto packed = static_cast<std::uint32_t>(header.size() + data.size());
  const auto unpacked = static_cast<std::uint32_t>(text.size());

  std::vector<std::uint8_t> out;
  LittleEndianWriter w(out);
  w.U32(0x04034B50);  // local file header
  w.U16(20);          // version needed
  w.U16(flag);
  w.U16(0);  // stored
  w.U16(kTime);
  w.U16(kDate);
  w.U32(data_descriptor ? 0 : crc);
  w.U32(data_descriptor ? 0 : packed);
  w.U32(data_descriptor ? 0 : unpacked);
  w.U16(static_cast<std::uint16_t>(name.size()));
  w.U16(0);  // extra length
  w.Bytes(name);
  w.Bytes(std::span<const std::uint8_t>(header));
  w.Bytes(data);
  if (data_descriptor) {
    w.U32(0x08074B50);
    w.U32(crc);
    w.U32(packed);
    w.U32(unpacked);
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  w.U32(0x02014B50);  // central directory file header
  w.U16(20);          // made by: MS-DOS, 2.0
  w.U16(20);          // version needed
  w.U16(flag);
  w.U16(0);
  w.U16(kTime);
  w.U16(kDate);
  w.U32(crc);
  w.U32(packed);
  w.U32(unpacked);
  w.U16(static_cast<std::uint16_t>(name.size()));
  w.U16(0);  // extra
  w.U16(0);  // comment
  w.U16(0);  // disk number start
  w.U16(0);  // internal attributes
  w.U32(0);  // external attributes
  w.U32(0);  // local header offset
  w.Bytes(name);
  const auto directory_size = static_cast<std::uint32_t>(out.size() - directory_offset);
  w.U32(0x06054B50);  // end of central directory
  w.U16(0);
  w.U16(0);
  w.U16(1);
  w.U16(1);
  w.U32(directory_size);
  w.U32(directory_offset);
  w.U16(0);
  return std::string(out.begin(), out.end());
}

class TraditionalEncryptionInterop : public ::testing::TestWithParam<bool> {};

TEST_P(TraditionalEncryptionInterop, PythonAndUnzipDecryptWhatWeEncrypt) {
  const bool data_descriptor = GetParam();
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>((i * 7919) % 251);
  const std::string archive = dir.WriteFile(
      "enc.zip", EncryptedStoredArchive("a.bin", text, "gizli şifre", data_descriptor));

  const CommandResult python = RunCommand(
      "python3 -c 'import sys, zipfile; "
      "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(\"a.bin\", "
      "pwd=sys.argv[2].encode()))' " +
      archive + " 'gizli şifre'");
  EXPECT_EQ(python.status, 0);
  EXPECT_EQ(python.output, text);

  const CommandResult unzip = RunCommand("unzip -p -P 'gizli şifre' " + archive + " a.bin");
  EXPECT_EQ(unzip.status, 0);
  EXPECT_EQ(unzip.output, text);

  const CommandResult wrong = RunCommand("unzip -p -P 'yanlış' " + archive + " a.bin 2>/dev/null");
  EXPECT_NE(wrong.output, text);
}

INSTANTIATE_TEST_SUITE_P(CheckByte, TraditionalEncryptionInterop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FromDosTime" : "FromCrc"; });

// Other programs encrypt; we find the first local header and decrypt its data. 7-Zip writes the
// CRC-32's top byte as the check byte; Info-ZIP zip writes a data descriptor and takes the check
// byte from the DOS time.
TEST(TraditionalEncryption, DecryptsWhatOtherProgramsEncrypt) {
  test::TempDir dir;
  const std::string text = "Kovlin ile şifrelenmiş metin, bir kaç satır.\n";
  dir.WriteFile("plain.txt", text);
  struct Case {
    const char* tool;
    const char* command;  // run in dir, writing out.zip
    bool data_descriptor;
  };
  for (const Case& c :
       {Case{"7zz", "7zz a -tzip -ps3cret -mem=ZipCrypto -mx0 out.zip plain.txt", false},
        Case{"zip", "zip -q -0 -P s3cret out.zip plain.txt", true}}) {
    SCOPED_TRACE(c.tool);
    const std::string archive = dir / "out.zip";
    std::remove(archive.c_str());
    ASSERT_EQ(RunCommand("cd " + dir.Path() + " && " + c.command + " >/dev/null").status, 0);
    const std::string bytes = test::ReadFile(archive);

    LittleEndianReader r(bytes);
    ASSERT_EQ(r.U32(), 0x04034B50u);
    r.Skip(2);  // version needed
    const std::uint16_t flag = r.U16();
    ASSERT_EQ(r.U16(), 0);  // stored
    const std::uint16_t time = r.U16();
    r.Skip(2);  // date
    const std::uint32_t crc = r.U32();
    r.Skip(8);  // sizes
    const std::uint16_t name_length = r.U16();
    const std::uint16_t extra_length = r.U16();
    r.Skip(name_length + extra_length);
    EXPECT_EQ((flag & 0x0008) != 0, c.data_descriptor);
    const std::uint32_t check = (flag & 0x0008) ? std::uint32_t{time} << 16 : crc;

    Header header{};
    const auto header_bytes = r.Bytes(header.size());
    std::copy(header_bytes.begin(), header_bytes.end(), header.begin());
    std::string data = r.String(text.size());

    TAbZipDecryptEngine engine;
    ASSERT_TRUE(engine.VerifyHeader(header, "s3cret", check));
    engine.Decode(data.data(), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(data, text);
  }
}

TEST(TraditionalEncryption, OnlyTheTopByteOfTheCheckValueCounts) {
  Header header{};
  TAbZipEncryptEngine encrypt;
  encrypt.CreateHeader(header, "pw", 0xA1B2C3D4);
  const Header before = header;

  for (const std::uint32_t check : {0xA1B2C3D4u, 0xA1000000u, 0xA1FFFFFFu}) {
    TAbZipDecryptEngine decrypt;
    EXPECT_TRUE(decrypt.VerifyHeader(header, "pw", check)) << std::hex << check;
    EXPECT_TRUE(decrypt.Ready());
  }
  TAbZipDecryptEngine decrypt;
  EXPECT_FALSE(decrypt.VerifyHeader(header, "pw", 0xA0B2C3D4));
  EXPECT_FALSE(decrypt.Ready());
  EXPECT_EQ(header, before);  // verifying works on a copy
}

// One check byte: a wrong password passes for about one header in 256. The header is random, so
// the count varies from run to run; 4096 tries give 16 on average, and the bounds below fail for
// fewer than one run in a million.
TEST(TraditionalEncryption, AWrongPasswordPassesTheCheckAboutOnceIn256) {
  Header header{};
  TAbZipEncryptEngine encrypt;
  encrypt.CreateHeader(header, "the right one", 0x12345678);
  int passed = 0;
  for (int i = 0; i < 4096; ++i) {
    TAbZipDecryptEngine decrypt;
    if (decrypt.VerifyHeader(header, "wrong " + std::to_string(i), 0x12345678)) ++passed;
  }
  EXPECT_GE(passed, 1);
  EXPECT_LE(passed, 48);
}

TEST(TraditionalEncryption, PiecesOfAnySizeGiveTheSameBytes) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 31);
  Header header{};
  TAbZipEncryptEngine whole;
  whole.CreateHeader(header, "pw", 0);
  std::string encrypted = text;
  whole.EncodeBuffer(encrypted.data(), static_cast<std::int64_t>(encrypted.size()));

  // Decrypting whole and byte by byte.
  TAbZipDecryptEngine decrypt_whole;
  ASSERT_TRUE(decrypt_whole.VerifyHeader(header, "pw", 0));
  std::string decrypted = encrypted;
  decrypt_whole.Decode(decrypted.data(), static_cast<std::int64_t>(decrypted.size()));
  EXPECT_EQ(decrypted, text);

  TAbZipDecryptEngine decrypt_bytewise;
  ASSERT_TRUE(decrypt_bytewise.VerifyHeader(header, "pw", 0));
  std::string bytewise = encrypted;
  for (char& c : bytewise) decrypt_bytewise.Decode(&c, 1);
  EXPECT_EQ(bytewise, text);

  // Encrypting in pieces of 1 to 7 bytes, decrypted whole.
  Header header2{};
  TAbZipEncryptEngine pieces;
  pieces.CreateHeader(header2, "pw", 0);
  std::string piecewise = text;
  std::size_t at = 0;
  for (std::size_t step = 1; at < piecewise.size(); step = step % 7 + 1) {
    const std::size_t n = std::min(step, piecewise.size() - at);
    pieces.EncodeBuffer(piecewise.data() + at, static_cast<std::int64_t>(n));
    at += n;
  }
  TAbZipDecryptEngine check;
  ASSERT_TRUE(check.VerifyHeader(header2, "pw", 0));
  check.Decode(piecewise.data(), static_cast<std::int64_t>(piecewise.size()));
  EXPECT_EQ(piecewise, text);
}

TEST(TraditionalEncryption, TwoHeadersForTheSamePasswordDiffer) {
  Header first{};
  Header second{};
  TAbZipEncryptEngine a;
  TAbZipEncryptEngine b;
  a.CreateHeader(first, "pw", 0);
  b.CreateHeader(second, "pw", 0);
  EXPECT_NE(first, second);
}

TEST(TraditionalEncryption, MisuseFailsWithTheFixedTexts) {
  auto message_of = [](auto&& action) -> std::string {
    try {
      action();
    } catch (const AssertionFailure& e) {
      return e.what();
    }
    return "(no assertion)";
  };
  Header header{};
  char byte = 0;
  EXPECT_EQ(message_of([&] { TAbZipDecryptEngine().VerifyHeader(header, "", 0); }),
            "TAbZipDecryptEngine.VerifyHeader: need a passphrase");
  EXPECT_EQ(message_of([&] { TAbZipDecryptEngine().Decode(&byte, 1); }),
            "TAbZipDecryptEngine.Decode: must successfully call VerifyHeader first");
  // After a failed check too: one of two check values with different top bytes must fail.
  EXPECT_EQ(message_of([&] {
              TAbZipDecryptEngine engine;
              if (engine.VerifyHeader(header, "pw", 0x01000000))
                engine.VerifyHeader(header, "pw", 0x02000000);
              engine.Decode(&byte, 1);
            }),
            "TAbZipDecryptEngine.Decode: must successfully call VerifyHeader first");
  EXPECT_EQ(message_of([&] { TAbZipEncryptEngine().CreateHeader(header, "", 0); }),
            "TAbZipEncryptEngine.CreateHeader: need a passphrase");
  EXPECT_EQ(message_of([&] { TAbZipEncryptEngine().EncodeBuffer(&byte, 1); }),
            "TAbZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
}

TEST(SecretBytes, ClearWipesAndEmpties) {
  SecretBytes secret("parola");
  EXPECT_EQ(secret.View(), "parola");
  secret.Clear();
  EXPECT_TRUE(secret.View().empty());
}

}  // namespace
}  // namespace kovlin
