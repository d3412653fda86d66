// kovlin-cli reading ZIP directories as the peers do: entry counts at and past 65,535 with and
// without a Zip64 record (the count field wrapped), a count that disagrees, archives cut short
// or with a lying comment length, and which entries are folders when the Unix type and the DOS
// folder bit disagree.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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
using ::testing::HasSubstr;
using ::testing::Not;

#ifdef KOVLIN_SANITIZE_BUILD
#define KOVLIN_SKIP_HEAVY() GTEST_SKIP() << "too heavy for the sanitizer build"
#else
#define KOVLIN_SKIP_HEAVY() static_cast<void>(0)
#endif

// Tiny stored entries named d<i / 1000>/f<i>, holding their number. argv: archive, count,
// writer ("python": Python's zipfile, which writes Zip64 end records only past 65,535 entries;
// "plain": built here with no Zip64 record whatever the count, the count fields holding its
// low 16 bits, as some writers leave them), and for "plain" the count to declare ("-" for the
// count's low 16 bits).
constexpr char kManyEntries[] = R"(import struct, sys, zipfile, zlib
path, count, writer = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def name(i): return "d%d/f%d" % (i // 1000, i)
if writer == "python":
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr(zipfile.ZipInfo(name(i), (2020, 1, 1, 0, 0, 0)), str(i))
    sys.exit(0)
declared = count & 0xFFFF if sys.argv[4] == "-" else int(sys.argv[4])
out, central = bytearray(), bytearray()
for i in range(count):
    n, data = name(i).encode(), str(i).encode()
    crc, offset = zlib.crc32(data), len(out)
    out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x5021, crc, len(data),
                       len(data), len(n), 0) + n + data
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, 0, 0x5021, crc,
                           len(data), len(data), len(n), 0, 0, 0, 0, 0, offset) + n
directory = len(out)
out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, declared, declared, len(central),
                             directory, 0)
open(path, "wb").write(out)
)";

std::string MakeMany(const test::TempDir& dir, const std::string& name, int count,
                     const std::string& writer, const std::string& declared = "-") {
  dir.WriteFile("many.py", kManyEntries);
  const std::string path = dir / name;
  const auto made = test::RunCommand("python3 " + Quoted(dir / "many.py") + " " + Quoted(path) +
                                     " " + std::to_string(count) + " " + writer + " " + declared);
  EXPECT_EQ(made.status, 0) << made.output;
  return path;
}

// The command line of list, test or x on the archive (x into DIR/out), with the password where
// the command takes one.
std::string CommandOn(const std::string& command, const std::string& archive,
                      const test::TempDir& dir, const std::string& password = "") {
  std::string line = command + " " + Quoted(archive);
  if (command == "x") line += " -C " + Quoted(dir / "out");
  if (!password.empty() && command != "list") line += " --password " + password;
  return line;
}

std::size_t LineCount(const std::string& text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

std::size_t FilesIn(const std::string& folder) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  return files;
}

// list, test and x all see every entry; the last one extracts with its content.
void ExpectEveryEntry(const test::TempDir& dir, const std::string& archive, int count) {
  CliRun run = Cli("list " + Quoted(archive), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LineCount(run.out), static_cast<std::size_t>(count));
  EXPECT_THAT(run.out, HasSubstr("d" + std::to_string((count - 1) / 1000) + "/f" +
                                 std::to_string(count - 1) + "\n"));
  run = Cli("test " + Quoted(archive), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string out = dir / "out";
  run = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FilesIn(out), static_cast<std::size_t>(count));
  const int last = count - 1;
  EXPECT_EQ(test::ReadFile(out + "/d" + std::to_string(last / 1000) + "/f" + std::to_string(last)),
            std::to_string(last));
  std::filesystem::remove_all(out);
}

TEST(CliZipDirectory, PythonArchivesAtTheSixteenBitLimit) {
  KOVLIN_SKIP_HEAVY();
  // 65,535 entries: the count field holds 0xFFFF, which is no escape here, for no Zip64
  // record follows. 65,536: Python writes the Zip64 end records.
  for (const int count : {65535, 65536}) {
    SCOPED_TRACE(count);
    test::TempDir dir;
    ExpectEveryEntry(dir, MakeMany(dir, "python.zip", count, "python"), count);
  }
}

TEST(CliZipDirectory, AWrappedCountWithoutZip64ReadsEveryRecord) {
  KOVLIN_SKIP_HEAVY();
  test::TempDir dir;
  // 70,000 entries declared as 4,464, their count modulo 65,536.
  ExpectEveryEntry(dir, MakeMany(dir, "wrapped.zip", 70000, "plain"), 70000);
}

TEST(CliZipDirectory, ACountThatDisagreesFailsWithTheOffset) {
  // Three local entries of 30 + 5 ("d0/f0") + 1 bytes, then three central records of 46 + 5
  // bytes: the directory spans bytes 108 to 261. Only the true count reads; one more or one
  // less is no wrapped count.
  struct Case {
    const char* declared;
    bool reads;
  };
  const std::vector<Case> cases = {{"3", true}, {"2", false}, {"4", false}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    test::TempDir dir;
    const std::string archive = MakeMany(dir, "three.zip", 3, "plain", c.declared);
    for (const std::string command : {"list", "test", "x"}) {
      const CliRun run = Cli(CommandOn(command, archive, dir), dir);
      if (c.reads) {
        EXPECT_EQ(run.status, 0) << run.err;
        continue;
      }
      EXPECT_NE(run.status, 0);
      EXPECT_THAT(run.err, HasSubstr("the central directory at byte 108 holds 3 records where "
                                     "the end record counts " +
                                     std::string(c.declared) + "; reading stopped at byte 261"));
      EXPECT_FALSE(std::filesystem::exists(dir / "out/d0/f0"));
    }
  }
}

// A sound archive of two stored entries, one encrypted with AES, made by kovlin-cli; its
// layout read back with Python.
struct Layout {
  std::int64_t first_data_end = 0;  // where the first entry's data (with its code) ends
  std::int64_t directory = 0;       // where the central directory starts
  std::int64_t end_record = 0;      // where the end record starts
  std::int64_t size = 0;
};

constexpr char kLayout[] = R"(import struct, sys, zipfile
data = open(sys.argv[1], "rb").read()
with zipfile.ZipFile(sys.argv[1]) as z:
    first = z.infolist()[0]
    h = first.header_offset
    n, e = struct.unpack("<HH", data[h + 26:h + 30])
    end = data.rfind(b"PK\x05\x06")
    directory = struct.unpack("<I", data[end + 16:end + 20])[0]
    print(h + 30 + n + e + first.compress_size, directory, end, len(data))
)";

Layout LayoutOf(const test::TempDir& dir, const std::string& archive) {
  const auto python = test::RunPython(kLayout, {archive});
  EXPECT_EQ(python.status, 0) << python.output;
  Layout layout;
  std::sscanf(python.output.c_str(), "%ld %ld %ld %ld", &layout.first_data_end, &layout.directory,
              &layout.end_record, &layout.size);
  static_cast<void>(dir);
  return layout;
}

TEST(CliZipDirectory, ACutOrLyingArchiveIsDamagedNotOfUnknownKind) {
  test::TempDir dir;
  dir.WriteFile("src/first.txt", std::string(3000, 'a'));
  dir.WriteFile("src/second.txt", "the second entry");
  const std::string sound = dir / "sound.zip";
  CliRun run =
      Cli("add " + Quoted(sound) + " --password secret --method stored first.txt second.txt", dir,
          dir / "src");
  ASSERT_EQ(run.status, 0) << run.err;
  const Layout layout = LayoutOf(dir, sound);
  ASSERT_GT(layout.directory, layout.first_data_end);
  const std::string bytes = test::ReadFile(sound);

  struct Case {
    const char* damage;
    std::string content;
    std::int64_t last_whole;  // where the last whole record ends
    const char* name;
  };
  std::string lying = bytes;
  lying[static_cast<std::size_t>(layout.end_record) + 20] = 100;  // a comment of 100 bytes
  const auto cut = [&bytes](std::int64_t length) {
    return bytes.substr(0, static_cast<std::size_t>(length));
  };
  const std::vector<Case> cases = {
      {"cut in the first entry's data", cut(layout.first_data_end - 1000), 0, "cut.zip"},
      {"cut in the authentication code", cut(layout.first_data_end - 4), 0, "cut.zip"},
      {"cut in the directory", cut(layout.directory + 20), layout.directory, "cut.zip"},
      {"cut in the end record", cut(layout.size - 3), layout.end_record, "cut.zip"},
      {"a comment length past the end", lying, layout.end_record, "lying.zip"},
      {"cut, with no extension to name it", cut(layout.directory + 20), layout.directory, "cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    const std::string archive = dir / c.name;
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << c.content;
    for (const std::string command : {"list", "test", "x"}) {
      run = Cli(CommandOn(command, archive, dir, "secret"), dir);
      EXPECT_NE(run.status, 0);
      EXPECT_THAT(run.err, HasSubstr("damaged or cut short"));
      EXPECT_THAT(run.err,
                  HasSubstr("the last whole record ends at byte " + std::to_string(c.last_whole) +
                            " of " + std::to_string(c.content.size())));
      EXPECT_THAT(run.err, Not(HasSubstr("Unhandled Archive Type")));
      EXPECT_FALSE(std::filesystem::exists(dir / "out/first.txt"));
    }
    std::filesystem::remove(archive);
  }
}

// Entries whose Unix type and DOS folder bit say different things, and entries with only one
// of them. argv: archive.
constexpr char kFolderBits[] = R"(import sys, zipfile
cases = [
    ("file.bin", 3, (0o100644 << 16) | 0x10, b"x" * 1900),  # regular file, folder bit set
    ("typed-folder", 3, 0o40755 << 16, b""),                 # folder by its type alone
    ("dos-folder", 0, 0x10, b""),                              # no Unix type: the DOS bit
    ("slash-folder/", 0, 0, b""),                              # no Unix type: the slash
]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for name, system, attributes, data in cases:
        info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
        info.create_system, info.external_attr = system, attributes
        z.writestr(info, data)
)";

TEST(CliZipDirectory, TheUnixTypeDecidesWhatIsAFolder) {
  test::TempDir dir;
  const std::string archive = dir / "bits.zip";
  const auto python = test::RunPython(kFolderBits, {archive});
  ASSERT_EQ(python.status, 0) << python.output;
  CliRun run = Cli("test " + Quoted(archive), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  run = Cli("x " + Quoted(archive) + " -C " + Quoted(dir / "out"), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out/file.bin"));
  EXPECT_EQ(test::ReadFile(dir / "out/file.bin"), std::string(1900, 'x'));
  for (const std::string folder : {"typed-folder", "dos-folder", "slash-folder"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir / ("out/" + folder))) << folder;
  }
  // Info-ZIP's unzip agrees.
  const auto unzip =
      test::RunCommand("unzip -q " + Quoted(archive) + " -d " + Quoted(dir / "peer"));
  ASSERT_EQ(unzip.status, 0) << unzip.output;
  EXPECT_EQ(test::ReadFile(dir / "peer/file.bin"), test::ReadFile(dir / "out/file.bin"));
}

}  // namespace
}  // namespace kovlin
