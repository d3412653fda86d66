// AES-encrypted ZIP archives at the command line, as a user meets them: what 7-Zip encrypts
// with every key length and method extracts here byte for byte; what we encrypt with each
// --encryption choice, 7-Zip and bsdtar test and extract; wrong passwords are refused on both
// sides; an altered byte fails by the authentication code and leaves no file.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

using Files = std::map<std::string, std::string>;

constexpr char kPassword[] = "Gizli Söz 42";
constexpr char kWrong[] = "gizli söz 42";
// 7-Zip refuses to encrypt with a password outside ASCII (it reads such archives).
constexpr char kAsciiPassword[] = "Gizli Soz 42";
constexpr char kAuthenticationFailed[] =
    "Failed authentication check - the data is damaged or was altered";

// An empty file, one of 19 bytes (below the size where AE-1 starts), a text long enough for
// every method to compress and for many keystream chunks, and a few binary bytes.
Files SampleFiles() {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i)
    text += "satır " + std::to_string(i * 7919 % 1000) + " çğüşöı\n";
  std::string binary;
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 2654435761U) >> 13));
  return {{"empty.txt", ""},
          {"nineteen.txt", "nineteen bytes here"},
          {"docs/text.txt", text},
          {"binary.bin", binary}};
}

void WriteFiles(const test::TempDir& dir, const std::string& folder, const Files& files) {
  for (const auto& [name, content] : files) dir.WriteFile(folder + "/" + name, content);
}

std::size_t Find(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle);
}

TEST(CliAes, SevenZipArchivesExtractWithThePasswordOnly) {
  test::TempDir dir;
  const Files files = SampleFiles();
  WriteFiles(dir, "src", files);
  for (const char* strength : {"AES128", "AES192", "AES256"}) {
    for (const char* method : {"Deflate", "BZip2", "LZMA", "PPMd", "Copy"}) {
      SCOPED_TRACE(std::string(strength) + " " + method);
      const std::string name = std::string(strength) + "-" + method;
      const std::string archive = dir / (name + ".zip");
      const auto made = test::RunCommand(
          "cd " + Quoted(dir / "src") + " && 7zz a -tzip -bd -mem=" + strength + " -mm=" + method +
          " -p" + Quoted(kAsciiPassword) + " " + Quoted(archive) + " . >/dev/null");
      ASSERT_EQ(made.status, 0) << made.output;

      CliRun run = Cli("test " + Quoted(archive) + " --password " + Quoted(kAsciiPassword), dir);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      const std::string out = dir.MakeFolder("out-" + name);
      run = Cli(
          "x " + Quoted(archive) + " -C " + Quoted(out) + " --password " + Quoted(kAsciiPassword),
          dir);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(test::FilesBelow(out) == files);

      // Another password fails every entry by its check bytes (or, one time in 65536, passes
      // them and fails by the authentication code), and nothing is left.
      const std::string wrong = dir.MakeFolder("wrong-" + name);
      run = Cli("x " + Quoted(archive) + " -C " + Quoted(wrong) + " --password " + Quoted(kWrong),
                dir);
      EXPECT_EQ(run.status, 1);
      for (const auto& [file, content] : files) {
        const std::string line = "kovlin-cli: " + file + ": ";
        EXPECT_TRUE(Find(run.err, line + "Cannot extract file - invalid password") !=
                        std::string::npos ||
                    Find(run.err, line + kAuthenticationFailed) != std::string::npos)
            << run.err;
      }
      EXPECT_TRUE(test::FilesBelow(wrong).empty());
    }
  }
}

TEST(CliAes, OurArchivesOpenInSevenZipAndBsdtar) {
  test::TempDir dir;
  const Files files = SampleFiles();
  WriteFiles(dir, "src", files);
  struct Case {
    const char* option;     // --encryption's value; empty: none given
    const char* seven_zip;  // the method 7-Zip names for the text
  };
  const Case cases[] = {{"", "AES-256 Deflate"},
                        {"aes128", "AES-128 Deflate"},
                        {"aes192", "AES-192 Deflate"},
                        {"aes256", "AES-256 Deflate"},
                        {"zipcrypto", "ZipCrypto Deflate"}};
  for (const Case& c : cases) {
    const std::string name = *c.option ? c.option : "default";
    SCOPED_TRACE(name);
    const std::string archive = dir / (name + ".zip");
    std::string options = " --password " + Quoted(kPassword);
    if (*c.option) options += std::string(" --encryption ") + c.option;
    CliRun run = Cli(
        "add " + Quoted(archive) + " -C " + Quoted(dir / "src") + " -r" + options + " '*'", dir);
    ASSERT_EQ(run.status, 0) << run.err;

    const auto listed =
        test::RunCommand("7zz l -slt -p" + Quoted(kPassword) + " " + Quoted(archive));
    EXPECT_NE(Find(listed.output, "Method = " + std::string(c.seven_zip)), std::string::npos)
        << listed.output;
    auto peer = test::RunCommand("7zz t -bd -p" + Quoted(kPassword) + " " + Quoted(archive));
    EXPECT_EQ(peer.status, 0) << peer.output;
    const std::string by_7zz = dir.MakeFolder("7zz-" + name);
    peer = test::RunCommand("7zz x -bd -y -p" + Quoted(kPassword) + " -o" + Quoted(by_7zz) + " " +
                            Quoted(archive));
    EXPECT_EQ(peer.status, 0) << peer.output;
    EXPECT_TRUE(test::FilesBelow(by_7zz) == files);
    const std::string by_bsdtar = dir.MakeFolder("bsdtar-" + name);
    peer = test::RunCommand("bsdtar -x --passphrase " + Quoted(kPassword) + " -C " +
                            Quoted(by_bsdtar) + " -f " + Quoted(archive));
    EXPECT_EQ(peer.status, 0) << peer.output;
    EXPECT_TRUE(test::FilesBelow(by_bsdtar) == files);

    // Both refuse another password.
    peer = test::RunCommand("7zz t -bd -p" + Quoted(kWrong) + " " + Quoted(archive));
    EXPECT_NE(peer.status, 0) << peer.output;
    const std::string refused = dir.MakeFolder("refused-" + name);
    peer = test::RunCommand("bsdtar -x --passphrase " + Quoted(kWrong) + " -C " + Quoted(refused) +
                            " -f " + Quoted(archive));
    EXPECT_NE(peer.status, 0) << peer.output;
    EXPECT_TRUE(test::FilesBelow(refused).count("docs/text.txt") == 0 ||
                test::FilesBelow(refused).at("docs/text.txt") != files.at("docs/text.txt"));

    // And we read it back.
    const std::string back = dir.MakeFolder("back-" + name);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(back) + " --password " + Quoted(kPassword),
              dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test::FilesBelow(back) == files);
  }
}

// The window's zip command takes the same choice, and AES-256 without one.
TEST(CliAes, TheZipCommandEncryptsAsChosen) {
  test::TempDir dir;
  const Files files = SampleFiles();
  for (const char* option : {"", "aes128"}) {
    SCOPED_TRACE(option);
    WriteFiles(dir, "src", files);
    std::string arguments = "zip " + Quoted(dir / "src") + " --password " + Quoted(kPassword);
    if (*option) arguments += std::string(" --encryption ") + option;
    const CliRun run = Cli(arguments, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto listed =
        test::RunCommand("7zz l -slt -p" + Quoted(kPassword) + " " + Quoted(dir / "src.zip"));
    EXPECT_NE(
        Find(listed.output, *option ? "Method = AES-128 Deflate" : "Method = AES-256 Deflate"),
        std::string::npos)
        << listed.output;
    const auto tested =
        test::RunCommand("7zz t -bd -p" + Quoted(kPassword) + " " + Quoted(dir / "src.zip"));
    EXPECT_EQ(tested.status, 0) << tested.output;
    std::filesystem::remove(dir / "src.zip");
  }
}

TEST(CliAes, EncryptionNeedsAPasswordAndAKnownName) {
  test::TempDir dir;
  dir.WriteFile("a.txt", "a");
  CliRun run = Cli("add " + Quoted(dir / "a.zip") + " --encryption aes256 a.txt", dir, dir.Path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(Find(run.err, "--encryption needs --password"), std::string::npos) << run.err;
  run = Cli("zip a.txt --password p --encryption aes512", dir, dir.Path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(Find(run.err, "--encryption takes aes128, aes192, aes256 or zipcrypto"),
            std::string::npos)
      << run.err;
  run = Cli("--help", dir);
  EXPECT_NE(Find(run.out, "Info-ZIP's unzip 6.0"), std::string::npos) << run.out;
}

// The 30-byte local header, the name and the extra field lie before an entry's data.
std::size_t DataOffset(const std::string& bytes, std::size_t header) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  return header + 30 + u16(header + 26) + u16(header + 28);
}

TEST(CliAes, AnAlteredByteFailsTheAuthenticationAndLeavesNoFile) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + "\n";
  dir.WriteFile("src/text.txt", text);
  // Deflated and stored: a byte in the middle of the encrypted data, or the last byte of the
  // authentication code. Stored data would fail its CRC-32 as well; the code is checked first.
  for (const char* method : {"deflated", "stored"}) {
    for (const bool in_code : {false, true}) {
      SCOPED_TRACE(std::string(method) + (in_code ? " code" : " data"));
      const std::string archive = dir / "altered.zip";
      std::remove(archive.c_str());
      ASSERT_EQ(Cli("add " + Quoted(archive) + " -C " + Quoted(dir / "src") + " --method " +
                        method + " --password p text.txt",
                    dir)
                    .status,
                0);
      std::string bytes = test::ReadFile(archive);
      const std::size_t data = DataOffset(bytes, 0);
      const std::size_t central = bytes.find("PK\x01\x02");
      ASSERT_NE(central, std::string::npos);
      const std::size_t at = in_code ? central - 1 : data + 18 + (central - data - 28) / 2;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
      std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

      CliRun run = Cli("test " + Quoted(archive) + " --password p", dir);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, std::string("kovlin-cli: text.txt: ") + kAuthenticationFailed + "\n");
      const std::string out =
          dir.MakeFolder(std::string("out-") + method + (in_code ? "-c" : "-d"));
      run = Cli("x " + Quoted(archive) + " -C " + Quoted(out) + " --password p", dir);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, std::string("kovlin-cli: text.txt: ") + kAuthenticationFailed + "\n");
      EXPECT_TRUE(test::FilesBelow(out).empty());
    }
  }
}

}  // namespace
}  // namespace kovlin
