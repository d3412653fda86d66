// kovlin-cli comparing each entry's local header with its central record, on extraction as on
// a test: a header that disagrees fails its entry, with the field and the offset in the line,
// and leaves no file; and the archives the real programs write (streamed ones, Zip64 local
// fields, AES, names spelled in other encodings) and the fixtures of other programs all pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kFirst[] = "the first entry, whose local header is altered";
constexpr char kSecond[] = "the second entry, left as it is";

std::uint16_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Where the sub-field with this ID starts (its ID) in the local extra block of the header at
// byte 0; npos without one.
std::size_t LocalExtraField(const std::string& bytes, std::uint16_t id) {
  std::size_t at = 30 + U16(bytes, 26);
  const std::size_t end = at + U16(bytes, 28);
  while (at + 4 <= end) {
    if (U16(bytes, at) == id) return at;
    at += 4 + U16(bytes, at + 2);
  }
  return std::string::npos;
}

// Python's zipfile, stored entries first.txt and second.txt; argv: archive, "zip64" to give
// every local header a Zip64 field.
constexpr char kPythonPair[] = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for name, text in (("first.txt", sys.argv[2]), ("second.txt", sys.argv[3])):
        info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
        with z.open(info, "w", force_zip64=len(sys.argv) > 4) as f:
            f.write(text.encode())
)";

struct Damage {
  const char* field;    // as the failure line names it
  const char* archive;  // "plain", "zip64" or "aes"
  std::function<void(std::string&)> alter;
};

class CliLocalHeaderTest : public ::testing::Test {
 protected:
  // The sound archive of each kind, in DIR.
  std::string Sound(const std::string& kind) {
    const std::string path = dir_ / (kind + ".zip");
    if (std::filesystem::exists(path)) return path;
    if (kind == "aes") {
      dir_.WriteFile("src/first.txt", kFirst);
      dir_.WriteFile("src/second.txt", kSecond);
      const CliRun run =
          Cli("add " + Quoted(path) + " --password secret --encryption aes256 first.txt second.txt",
              dir_, dir_ / "src");
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      std::vector<std::string> arguments{path, kFirst, kSecond};
      if (kind == "zip64") arguments.emplace_back("zip64");
      const auto made = test::RunPython(kPythonPair, arguments);
      EXPECT_EQ(made.status, 0) << made.output;
    }
    return path;
  }

  test::TempDir dir_;
};

TEST_F(CliLocalHeaderTest, ADisagreeingLocalHeaderFailsItsEntry) {
  const std::vector<Damage> cases = {
      {"name", "plain", [](std::string& b) { b[30] = 'F'; }},
      {"method", "plain", [](std::string& b) { PutU16(b, 8, 8); }},
      {"compressed size", "plain", [](std::string& b) { b[18] = static_cast<char>(b[18] + 1); }},
      {"uncompressed size", "plain", [](std::string& b) { b[22] = static_cast<char>(b[22] + 1); }},
      {"encryption flag", "plain", [](std::string& b) { b[6] = static_cast<char>(b[6] | 1); }},
      {"Zip64 compressed size", "zip64",
       [](std::string& b) {
         const std::size_t field = LocalExtraField(b, 0x0001);
         ASSERT_NE(field, std::string::npos);
         b[field + 4 + 8] = static_cast<char>(b[field + 4 + 8] + 1);
       }},
      {"AES field", "aes",
       [](std::string& b) {
         const std::size_t field = LocalExtraField(b, 0x9901);
         ASSERT_NE(field, std::string::npos);
         ASSERT_EQ(b[field + 8], 3);  // 256-bit
         b[field + 8] = 1;            // 128-bit
       }},
      {"AES field", "aes",  // the method inside the field
       [](std::string& b) {
         const std::size_t field = LocalExtraField(b, 0x9901);
         ASSERT_NE(field, std::string::npos);
         PutU16(b, field + 9, static_cast<std::uint16_t>(U16(b, field + 9) == 0 ? 8 : 0));
       }},
  };
  // Sound, every kind passes and extracts.
  for (const std::string kind : {"plain", "zip64", "aes"}) {
    SCOPED_TRACE(kind);
    const std::string archive = Sound(kind);
    CliRun run = Cli("test " + Quoted(archive) + " --password secret", dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    run = Cli(
        "x " + Quoted(archive) + " -C " + Quoted(dir_ / ("sound-" + kind)) + " --password secret",
        dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::ReadFile(dir_ / ("sound-" + kind + "/first.txt")), kFirst);
  }
  for (const Damage& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " in the " + c.archive + " archive");
    std::string bytes = test::ReadFile(Sound(c.archive));
    c.alter(bytes);
    const std::string damaged = dir_ / "damaged.zip";
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
    const std::string line = "kovlin-cli: first.txt: Invalid Local File Header entry: the " +
                             std::string(c.field) + " of the local header at byte 0 is ";
    const std::string out = dir_ / "out";
    CliRun run = Cli("x " + Quoted(damaged) + " -C " + Quoted(out) + " --password secret", dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(line));
    EXPECT_FALSE(std::filesystem::exists(out + "/first.txt"));
    EXPECT_EQ(test::ReadFile(out + "/second.txt"), kSecond);  // the other entry is sound
    run = Cli("test " + Quoted(damaged) + " --password secret", dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(line));
    EXPECT_THAT(run.err, Not(HasSubstr("second.txt")));
    std::filesystem::remove_all(out);
  }
}

// Python's zipfile writing to a stream it cannot seek in: every entry streamed, with flag bit 3,
// zeros in the local header and a data descriptor (with Zip64 local fields when asked).
constexpr char kPythonStreamed[] = R"(import io, sys, zipfile
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(sys.argv[1], "wb") as f, zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
    for name in sys.argv[3:]:
        with open(name, "rb") as source, z.open(name, "w", force_zip64=sys.argv[2] == "zip64") as out:
            out.write(source.read())
)";

TEST_F(CliLocalHeaderTest, EveryPeersArchivePassesTestAndExtraction) {
  dir_.WriteFile("src/plain.txt", "plain text, plain text, plain text\n");
  dir_.WriteFile("src/sub/naïve €.txt", std::string(5000, 'n') + "non-ASCII name\n");
  dir_.WriteFile("src/empty.txt", "");
  const std::string src = "cd " + Quoted(dir_ / "src") + " && ";
  const std::string files = "plain.txt 'sub/naïve €.txt' empty.txt";
  struct Peer {
    const char* archive;
    std::string command;
    const char* password;
  };
  const std::vector<Peer> peers = {
      {"infozip.zip", src + "zip -q -r ../infozip.zip .", ""},
      // Written to a pipe: every entry streamed, with Zip64 local fields (-fz).
      {"infozip-streamed.zip", src + "zip -q -fz - " + files + " | cat > ../infozip-streamed.zip",
       ""},
      {"infozip-crypt.zip", src + "zip -q -r -P pass ../infozip-crypt.zip .", "pass"},
      {"seven.zip", src + "7zz a -tzip -bd ../seven.zip . >/dev/null", ""},
      {"seven-aes.zip", src + "7zz a -tzip -bd -mem=AES128 -ppass ../seven-aes.zip . >/dev/null",
       "pass"},
      {"bsdtar.zip", src + "bsdtar -a -cf ../bsdtar.zip " + files, ""},
      {"python.zip",
       src + "python3 -c \"import zipfile\nwith zipfile.ZipFile('../python.zip', "
             "'w', zipfile.ZIP_DEFLATED) as z:\n    [z.write(n) for n in "
             "('plain.txt', 'sub/naïve €.txt', 'empty.txt')]\n\"",
       ""},
  };
  dir_.WriteFile("streamed.py", kPythonStreamed);
  std::vector<std::pair<std::string, std::string>> archives;
  for (const Peer& peer : peers) {
    const auto made = test::RunCommand(peer.command);
    ASSERT_EQ(made.status, 0) << peer.archive << ": " << made.output;
    archives.emplace_back(dir_ / peer.archive, peer.password);
  }
  for (const std::string zip64 : {"no", "zip64"}) {
    const std::string archive = dir_ / ("python-streamed-" + zip64 + ".zip");
    const auto made = test::RunCommand(src + "python3 ../streamed.py " + Quoted(archive) + " " +
                                       zip64 + " " + files);
    ASSERT_EQ(made.status, 0) << made.output;
    archives.emplace_back(archive, "");
  }
  if (test::FixturesPresent()) {
    for (const auto& entry : std::filesystem::directory_iterator(test::FixturePath("zip"))) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".zip") continue;
      const char* password = name == "Zip.deflate.pkware.zip"   ? "12345678"
                             : name == "Zip.none.encrypted.zip" ? "test"
                                                                : "";
      archives.emplace_back(entry.path().string(), password);
    }
  } else if (test::FixturesRequired()) {
    ADD_FAILURE() << "the fixtures folder ../shared/fixtures is missing";
  }
  for (const auto& [archive, password] : archives) {
    SCOPED_TRACE(archive);
    const std::string with_password = password.empty() ? "" : " --password " + password;
    CliRun run = Cli("test " + Quoted(archive) + with_password, dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string out = dir_ / "out";
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(out) + with_password, dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::filesystem::remove_all(out);
  }
  // The peers' own archives hold the files as they are.
  const auto unzip =
      test::RunCommand("unzip -q " + Quoted(dir_ / "python.zip") + " -d " + Quoted(dir_ / "peer"));
  ASSERT_EQ(unzip.status, 0) << unzip.output;
  const CliRun run = Cli("x " + Quoted(dir_ / "python.zip") + " -C " + Quoted(dir_ / "ours"), dir_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::FilesBelow(dir_ / "ours"), test::FilesBelow(dir_ / "peer"));
}

}  // namespace
}  // namespace kovlin
