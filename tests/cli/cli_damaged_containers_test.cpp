// kovlin-cli on damaged tar, gzip, bzip2, xz and zstd files: every damage fails list, test and x
// with a non-zero exit and says where it lies; the entries before it stand. A compressed tar
// cut short is a tar that ends early, never a plain compressed file.
#include <gtest/gtest.h>

#include <set>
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

// Tar pieces built by hand: a ustar header block with its checksum, an entry's data padded to
// whole blocks, the end blocks.
constexpr char kTarPieces[] = R"(
import sys, tarfile

def header(name, size, kind=b'0', link=''):
    info = tarfile.TarInfo(name)
    info.size = size
    info.type = kind
    info.linkname = link
    info.mtime = 1600000000
    return info.tobuf(format=tarfile.USTAR_FORMAT)

def entry(name, data, kind=b'0'):
    return header(name, len(data), kind) + data + b'\0' * (-len(data) % 512)

def end():
    return b'\0' * 1024
)";

// Writes a tar whose second entry is preceded by a pax record area holding the bytes given
// (argv[2], as Python bytes literal text): the first entry (first.txt) is whole before it.
constexpr char kPaxTar[] = R"(
import ast
data = ast.literal_eval(sys.argv[2])
tar = entry('first.txt', b'first\n')
tar += entry('PaxHeaders/second.txt', data, b'x')
tar += entry('second.txt', b'second\n') + end()
open(sys.argv[1], 'wb').write(tar)
)";

// Names reported on standard error as "kovlin-cli: NAME: message", one per line.
std::set<std::string> ReportedNames(const std::string& err) {
  std::set<std::string> names;
  const std::string prefix = "kovlin-cli: ";
  for (const std::string& line : test::Lines(err)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t colon = line.find(": ", prefix.size());
    if (colon != std::string::npos) names.insert(line.substr(prefix.size(), colon - prefix.size()));
  }
  return names;
}

class CliDamagedContainersTest : public ::testing::Test {
 protected:
  // list, test and x all fail with the message; x leaves what the entries before the damage
  // hold, and list names them.
  void ExpectEveryCommandFails(const std::string& archive, const std::string& message,
                               const std::vector<std::string>& listed_before) {
    CliRun run = Cli("list " + Quoted(archive), dir_);
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    for (const std::string& name : listed_before) {
      EXPECT_NE(run.out.find(name), std::string::npos) << run.out;
    }
    run = Cli("test " + Quoted(archive), dir_);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    const std::string target = dir_.MakeFolder("x-" + std::to_string(++targets_));
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    std::set<std::string> wanted(listed_before.begin(), listed_before.end());
    std::set<std::string> found;
    for (const auto& [name, content] : test::FilesBelow(target)) found.insert(name);
    EXPECT_EQ(found, wanted);
  }

  std::string MakePaxTar(const std::string& name, const std::string& records) {
    const std::string path = dir_ / name;
    const auto made = test::RunPython(std::string(kTarPieces) + kPaxTar, {path, records});
    EXPECT_EQ(made.status, 0) << made.output;
    return path;
  }

  test::TempDir dir_;
  int targets_ = 0;
};

TEST_F(CliDamagedContainersTest, MalformedPaxRecordsFailWhereTheyStand) {
  // The first entry takes blocks 0 and 1, the pax header block 2: the records begin at 1536.
  struct Case {
    const char* what;
    const char* records;  // Python bytes literal
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"a negative size", R"(b'11 size=-1\n')", "gives size the value \"-1\""},
      {"a size with letters", R"(b'14 size=12abc\n')", "gives size the value \"12abc\""},
      {"a time that is no number", R"(b'13 mtime=abc\n')", "gives mtime the value \"abc\""},
      {"a length beyond the data", R"(b'99999999999999 path=x\n')", "claims 99999999999999 bytes"},
      {"a length of 0", R"(b'0 path=x\n')", "claims 0 bytes"},
      {"a length of 3", R"(b'3 path=x\n')", "does not end with a newline"},
      {"a length too short for itself", R"(b'2 path=x\n')", "fewer than its own length holds"},
      {"no newline", R"(b'11 path=abcX')", "does not end with a newline"},
      {"no equals sign", R"(b'9 pathxx\n')", "has no \"=\""},
      {"no length", R"(b'path=x\n')", "does not begin with its length"},
      {"a bad record after a good one", R"(b'11 path=ab\n11 size=-1\n')",
       "at byte 1547 gives size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = MakePaxTar("pax.tar", c.records);
    const std::string at = std::string(c.what).find("after") == std::string::npos
                               ? "the pax record at byte 1536 "
                               : "the pax record ";
    ExpectEveryCommandFails(archive, at, {"first.txt"});
    const CliRun run = Cli("list " + Quoted(archive), dir_);
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("second.txt"), std::string::npos) << run.out;
  }
  // Well-formed records still read, and fill the entry.
  const std::string archive = MakePaxTar("good.tar", R"(b'20 path=renamed.txt\n')");
  const CliRun run = Cli("list " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("renamed.txt"), std::string::npos) << run.out;
}

TEST_F(CliDamagedContainersTest, ATarCutShortFailsWhereItEnds) {
  const std::string whole = dir_ / "whole.tar";
  const auto made = test::RunPython(std::string(kTarPieces) + R"(
tar = entry('first.txt', b'first\n') + entry('second.txt', b'x' * 2000) + end()
open(sys.argv[1], 'wb').write(tar)
)",
                                    {whole});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string bytes = test::ReadFile(whole);
  // Inside the second entry's header (it begins at 1024), and inside its data (at 1536).
  const std::string in_header = dir_.WriteFile("header.tar", bytes.substr(0, 1024 + 100));
  ExpectEveryCommandFails(in_header, "the header at byte 1024 is cut short", {"first.txt"});
  EXPECT_NE(test::RunCommand("bsdtar -tf " + Quoted(in_header)).status, 0);
  // Inside the second entry's data: listing reads no data, but a test and x fail the entry.
  const std::string in_data = dir_.WriteFile("data.tar", bytes.substr(0, 1536 + 1000));
  for (const std::string& command : {"test " + Quoted(in_data), "x " + Quoted(in_data) + " -C " +
                                                                    Quoted(dir_.MakeFolder("d"))}) {
    const CliRun run = Cli(command, dir_);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(ReportedNames(run.err), std::set<std::string>{"second.txt"}) << run.err;
  }
  // Without end blocks, or with fewer zeros than a block, the entries simply end.
  for (const std::size_t size : {std::size_t{3584}, std::size_t{3584 + 200}}) {
    const std::string archive = dir_.WriteFile("short-end.tar", bytes.substr(0, size));
    const CliRun run = Cli("test " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

TEST_F(CliDamagedContainersTest, AGzipHeaderThatFailsItsChecksOrSetsReservedFlags) {
  const std::string archive = dir_ / "made.tgz";
  // A gzip member holding a tar, its header built by hand: flags and header CRC as asked.
  const std::string made = std::string(kTarPieces) + R"(
import struct, zlib
tar = entry('first.txt', b'first\n') + end()
flags, crc = int(sys.argv[2]), sys.argv[3]
head = b'\x1f\x8b\x08' + bytes([flags]) + struct.pack('<I', 1600000000) + b'\x00\x03'
if flags & 0x02:
    value = zlib.crc32(head) & 0xFFFF
    head += struct.pack('<H', value if crc == 'right' else value ^ 0x5A5A)
deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
body = deflater.compress(tar) + deflater.flush()
trailer = struct.pack('<II', zlib.crc32(tar), len(tar))
open(sys.argv[1], 'wb').write(head + body + trailer)
)";
  struct Case {
    int flags;
    const char* crc;
    const char* message;  // empty: the file reads
  };
  const std::vector<Case> cases = {
      {0x02, "wrong", "Invalid Gzip: the header of the member at byte 0 fails its CRC"},
      {0x40, "",
       "Invalid Gzip: the header of the member at byte 0 sets the reserved flag bits "
       "0x40"},
      {0x20, "",
       "Invalid Gzip: the header of the member at byte 0 sets the reserved flag bits "
       "0x20"},
      {0x02, "right", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + c.crc);
    const auto written = test::RunPython(made, {archive, std::to_string(c.flags), c.crc});
    ASSERT_EQ(written.status, 0) << written.output;
    if (*c.message == '\0') {
      // gzip agrees the header is sound, and so do we.
      ASSERT_EQ(test::RunCommand("gzip -t " + Quoted(archive)).status, 0);
      const CliRun run = Cli("test " + Quoted(archive), dir_);
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_NE(test::RunCommand("gzip -t " + Quoted(archive) + " 2>/dev/null").status, 0);
    ExpectEveryCommandFails(archive, c.message, {});
  }
}

// Four files of 512 KiB that do not compress, in a tar made by GNU tar and compressed by each
// program; each file is cut in the middle of the third file's data. The first two entries are
// whole before the cut whatever the codec's block (bzip2 -1 decodes whole blocks of 100 kB).
TEST_F(CliDamagedContainersTest, ACompressedTarCutShortIsATarThatEndsEarly) {
  const auto made = test::RunPython(R"(
import random, sys
for n in range(1, 5):
    data = random.Random(n).randbytes(512 * 1024)
    open(sys.argv[1] + '/f%d.bin' % n, 'wb').write(data)
)",
                                    {dir_.MakeFolder("src")});
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_EQ(test::RunCommand("tar -cf " + Quoted(dir_ / "all.tar") + " -C " + Quoted(dir_ / "src") +
                             " f1.bin f2.bin f3.bin f4.bin")
                .status,
            0);
  const std::string f1 = test::ReadFile(dir_ / "src/f1.bin");
  const std::string f2 = test::ReadFile(dir_ / "src/f2.bin");
  // The third file's data begins after two entries and its own header.
  const std::size_t cut = 2 * (512 + 512 * 1024) + 512 + 256 * 1024;
  struct Case {
    const char* name;
    const char* compress;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"cut.tgz", "gzip -c", ""},
      {"cut.tar.bz2", "bzip2 -1 -c", "bzip2: unexpected end of input"},
      {"cut.tar.xz", "xz -c", "xz: "},
      {"cut.tar.zst", "zstd -q -c", "zstd: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = dir_ / (std::string("whole-") + c.name);
    ASSERT_EQ(test::RunCommand(std::string(c.compress) + " " + Quoted(dir_ / "all.tar") + " > " +
                               Quoted(whole))
                  .status,
              0);
    const std::string bytes = test::ReadFile(whole);
    ASSERT_GT(bytes.size(), cut);
    const std::string archive = dir_.WriteFile(c.name, bytes.substr(0, cut));

    CliRun run = Cli("list " + Quoted(archive), dir_);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("f1.bin"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("f2.bin"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("f4.bin"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(".tar\n"), std::string::npos) << "listed as a plain file: " << run.out;

    run = Cli("test " + Quoted(archive), dir_);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The whole entries test clean: only the one cut short and the archive itself fail.
    const std::set<std::string> failed = ReportedNames(run.err);
    EXPECT_EQ(failed.count("f1.bin"), 0u) << run.err;
    EXPECT_EQ(failed.count("f2.bin"), 0u) << run.err;

    const std::string target = dir_.MakeFolder(std::string("x-") + c.name);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The whole entries come out as they went in; the one cut short leaves nothing.
    const std::map<std::string, std::string> expected = {{"f1.bin", f1}, {"f2.bin", f2}};
    EXPECT_EQ(test::FilesBelow(target), expected);
  }
}

TEST_F(CliDamagedContainersTest, EachCodecSaysInItsOwnWordsWhatIsWrong) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "satır " + std::to_string(i * 7919 % 10007) + "\n";
  dir_.WriteFile("notes.txt", text);
  struct Case {
    const char* name;
    const char* compress;
    std::size_t damage_at;  // from the end of the file when above the middle
    const char* message;
  };
  // Damage in the data, and damage right after the file's magic bytes, where it cannot be
  // decoded at all.
  const std::vector<Case> cases = {
      {"middle.bz2", "bzip2 -c", 0, "bzip2: data is corrupt"},
      {"start.bz2", "bzip2 -c", 12, "bzip2: data is corrupt"},
      {"middle.xz", "xz -c", 0, "xz: compressed data is corrupt"},
      {"start.xz", "xz -c", 7, "xz: "},
      {"middle.zst", "zstd -q -c", 0, "zstd: "},
      {"start.zst", "zstd -q -c", 4, "zstd: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = dir_ / (std::string("whole-") + c.name);
    ASSERT_EQ(test::RunCommand(std::string(c.compress) + " " + Quoted(dir_ / "notes.txt") + " > " +
                               Quoted(made))
                  .status,
              0);
    std::string bytes = test::ReadFile(made);
    const std::size_t at = c.damage_at == 0 ? bytes.size() / 2 : c.damage_at;
    for (std::size_t i = at; i < at + 8; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    const std::string archive = dir_.WriteFile(c.name, bytes);
    for (const std::string& command :
         {"test " + Quoted(archive),
          "x " + Quoted(archive) + " -C " + Quoted(dir_.MakeFolder(std::string("x-") + c.name))}) {
      const CliRun run = Cli(command, dir_);
      EXPECT_NE(run.status, 0);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("Invalid Gzip"), std::string::npos) << run.err;
    }
    EXPECT_EQ(test::FolderListing(dir_ / (std::string("x-") + c.name)), std::vector<std::string>{});
  }
}

TEST_F(CliDamagedContainersTest, TestFailsEveryEntryExtractionFails) {
  const std::string archive = dir_ / "links.tar";
  const auto made = test::RunPython(std::string(kTarPieces) + R"(
tar = entry('ok.txt', b'ok\n')
tar += header('ok-link', 0, b'1', 'ok.txt')
tar += header('folder/', 0, b'5')
tar += header('self', 0, b'1', 'self')
tar += header('ring-a', 0, b'1', 'ring-b')
tar += header('ring-b', 0, b'1', 'ring-a')
tar += header('to-folder', 0, b'1', 'folder/')
tar += header('to-missing', 0, b'1', 'missing.txt')
tar += entry('', b'no name\n')
tar += entry('last.txt', b'last\n') + end()
open(sys.argv[1], 'wb').write(tar)
)",
                                    {archive});
  ASSERT_EQ(made.status, 0) << made.output;
  const CliRun tested = Cli("test " + Quoted(archive), dir_);
  EXPECT_NE(tested.status, 0);
  const std::string target = dir_.MakeFolder("out");
  const CliRun extracted = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
  EXPECT_NE(extracted.status, 0);
  const std::set<std::string> expected = {"self",      "ring-a",     "ring-b",
                                          "to-folder", "to-missing", ""};
  EXPECT_EQ(ReportedNames(extracted.err), expected) << extracted.err;
  EXPECT_EQ(ReportedNames(tested.err), expected) << tested.err;
  EXPECT_EQ(test::ReadFile(target + "/ok-link"), "ok\n");
  EXPECT_EQ(test::ReadFile(target + "/last.txt"), "last\n");
}

}  // namespace
}  // namespace kovlin
