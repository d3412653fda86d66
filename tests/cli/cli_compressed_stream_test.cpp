// kovlin-cli reads compressed tars as a stream: listing, testing and extracting a .tgz, .tbz,
// .txz or .tzst write nothing to the temporary folder, however large the content. A save
// compresses the tar as it is written, so it writes nothing there either, and a save that fails
// halfway leaves the old archive and nothing beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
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

constexpr std::int64_t kMiB = 1024 * 1024;

// Writes a compressed tar of one entry, "zeros.bin", of that many zero bytes, quickly and
// small: the same compressed piece of 1 MiB of zeros over and over (a gzip member whose deflate
// data is flushed at each piece; for bzip2, one stream per piece, which readers join). With
// claimed set, the header claims that size and no data follows (a cut archive).
constexpr char kMakeZeros[] = R"(
import bz2, struct, sys, tarfile, zlib
kind, path, size, claimed = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
info = tarfile.TarInfo("zeros.bin")
info.size = size
info.mtime = 1700000000
header = info.tobuf(format=tarfile.GNU_FORMAT)
data = 0 if claimed else size
piece = bytes(1 << 20)
rest = bytes(data % (1 << 20)) + bytes(-data % 512 + 1024)
with open(path, "wb") as out:
    if kind == "gz":
        def flushed(chunk):
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            return c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
        crc = zlib.crc32(header)
        out.write(b"\x1f\x8b\x08\x00\0\0\0\0\x02\x03" + flushed(header))
        block = flushed(piece)
        for _ in range(data >> 20):
            out.write(block)
            crc = zlib.crc32(piece, crc)
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        out.write(c.compress(rest) + c.flush())
        total = len(header) + (data >> 20 << 20) + len(rest)
        out.write(struct.pack("<II", zlib.crc32(rest, crc), total & 0xFFFFFFFF))
    else:
        out.write(bz2.compress(header))
        block = bz2.compress(piece)
        for _ in range(data >> 20):
            out.write(block)
        out.write(bz2.compress(rest))
)";

class CliCompressedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private temporary folder for everything kovlin-cli runs here.
    temp_ = dir_.MakeFolder("tmp");
    const char* old = std::getenv("TMPDIR");
    had_tmpdir_ = old != nullptr;
    if (had_tmpdir_) old_tmpdir_ = old;
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  std::string MakeZeros(const std::string& name, const std::string& kind, std::int64_t size,
                        bool claimed = false) {
    const std::string path = dir_ / name;
    const test::CommandResult made =
        test::RunPython(kMakeZeros, {kind, path, std::to_string(size), claimed ? "1" : "0"});
    EXPECT_EQ(made.status, 0) << made.output;
    return path;
  }

  // What the temporary folder holds, by name.
  std::vector<std::string> TempContent() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  test::TempDir dir_;
  std::string temp_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

TEST_F(CliCompressedStreamTest, ListAndTestOfAHugeContentWriteNothingTemporary) {
  // 2 GiB behind 2 MB of gzip data. libbz2 decodes more slowly: a smaller content shows the
  // same for .tbz.
  struct Case {
    const char* name;
    const char* kind;
    std::int64_t size;
  };
  for (const Case& c :
       {Case{"zeros.tgz", "gz", 2048 * kMiB}, Case{"zeros.tbz", "bz2", 256 * kMiB}}) {
    SCOPED_TRACE(c.name);
    const std::string archive = MakeZeros(c.name, c.kind, c.size);
    const CliRun run = Cli("list " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("zeros.bin"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::to_string(c.size)), std::string::npos) << run.out;
    // A file that is deleted while open leaves no name behind: a limit on the size of any
    // file the program writes shows what an empty folder cannot.
    for (const char* command : {"list", "test"}) {
      SCOPED_TRACE(command);
      const pid_t pid = test::StartCli({command, archive}, dir_.Path(), [] {
        const rlimit limit{16 * kMiB, 16 * kMiB};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
      EXPECT_EQ(test::WaitCli(pid), 0);
      EXPECT_EQ(TempContent(), std::vector<std::string>{});
    }
  }
}

TEST_F(CliCompressedStreamTest, ExtractionWritesTheFileAndNothingTemporary) {
  for (const char* kind : {"gz", "bz2"}) {
    SCOPED_TRACE(kind);
    const std::string archive = MakeZeros(std::string("zeros.") + kind, kind, 64 * kMiB + 1000);
    const std::string target = dir_.MakeFolder(std::string("x-") + kind);
    const CliRun run = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TempContent(), std::vector<std::string>{});

    std::ifstream file(target + "/zeros.bin", std::ios::binary);
    ASSERT_TRUE(file);
    std::vector<char> buffer(kMiB);
    std::int64_t size = 0;
    bool zeros = true;
    while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
           file.gcount() > 0) {
      for (std::streamsize i = 0; i < file.gcount(); ++i) zeros = zeros && buffer[i] == 0;
      size += file.gcount();
    }
    EXPECT_EQ(size, 64 * kMiB + 1000);
    EXPECT_TRUE(zeros);
  }
}

TEST_F(CliCompressedStreamTest, XzAndZstdTarsAreListedTestedAndExtractedWithNothingTemporary) {
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir_.Path()) +
                             " && mkdir big && head -c 67108864 /dev/zero > big/zeros.bin"
                             " && tar -cJf zeros.txz -C big zeros.bin"
                             " && tar --zstd -cf zeros.tzst -C big zeros.bin && rm -r big")
                .status,
            0);
  for (const char* name : {"zeros.txz", "zeros.tzst"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    for (const char* command : {"list", "test"}) {
      SCOPED_TRACE(command);
      const pid_t pid = test::StartCli({command, archive}, dir_.Path(), [] {
        const rlimit limit{16 * kMiB, 16 * kMiB};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
      EXPECT_EQ(test::WaitCli(pid), 0);
    }
    const std::string target = dir_.MakeFolder(std::string("x-") + name);
    const CliRun run = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::filesystem::file_size(target + "/zeros.bin"), 64 * kMiB);
    EXPECT_EQ(TempContent(), std::vector<std::string>{});
  }
}

TEST_F(CliCompressedStreamTest, AnUpdateNeedsNoTemporaryRoomForTheTar) {
  // An entry that claims 4 PiB: no temporary folder would hold the tar a save rebuilds, and none
  // has to, since the tar goes into the compressor as it is written. Its data is not there: the
  // save fails when it reaches the end of the content, and the old archive stays.
  const std::string archive = MakeZeros("huge.tgz", "gz", std::int64_t{1} << 52, true);
  const std::string before = test::RunCommand("cat " + Quoted(archive)).output;
  dir_.WriteFile("src/neu.txt", "neu");
  const CliRun run = Cli("add " + Quoted(archive) + " neu.txt", dir_, dir_ / "src");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("Stream read error"), std::string::npos) << run.err;
  EXPECT_EQ(test::RunCommand("cat " + Quoted(archive)).output, before);
  EXPECT_EQ(TempContent(), std::vector<std::string>{});
  // Nothing beside the archive either.
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    beside.push_back(entry.path().filename().string());
  }
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{".stderr", "huge.tgz", "src", "tmp"}));
}

TEST_F(CliCompressedStreamTest, ASaveCompressesTheTarAsItIsWritten) {
  // 40 MiB of zeros: gathered first, the tar would pass the 16 MiB any file may have here.
  const std::string zeros = dir_.MakeFolder("src") + "/zeros.bin";
  ASSERT_EQ(test::RunCommand("head -c 41943040 /dev/zero > " + Quoted(zeros)).status, 0);
  for (const char* name : {"big.tgz", "big.tbz", "big.txz", "big.tzst"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    const pid_t pid =
        test::StartCli({"add", archive, "-C", dir_ / "src", "zeros.bin"}, dir_.Path(), [] {
          const rlimit limit{16 * kMiB, 16 * kMiB};
          ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    EXPECT_EQ(test::WaitCli(pid), 0);
    EXPECT_EQ(TempContent(), std::vector<std::string>{});
    const test::CommandResult listed = test::RunCommand("tar -tvf " + Quoted(archive));
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find(" 41943040 "), std::string::npos) << listed.output;
  }
}

TEST_F(CliCompressedStreamTest, ASaveThatFailsHalfwayLeavesTheOldArchiveAndNothingBeside) {
  // The second entry's data is cut short: copying it into the new file fails after the first
  // entry went into the compressor already.
  const std::string made =
      test::RunCommand(
          "cd " + Quoted(dir_.Path()) +
          " && mkdir cut && head -c 70000 /dev/urandom > cut/a.bin && head -c 300000 /dev/urandom"
          " > cut/b.bin && tar -cf cut.tar -C cut a.bin b.bin && truncate -s 200000 cut.tar"
          " && gzip -k cut.tar && xz -k cut.tar && zstd -q cut.tar && bzip2 cut.tar && rm -r cut")
          .output;
  dir_.WriteFile("src/neu.txt", "neu");
  for (const char* name : {"cut.tar.gz", "cut.tar.bz2", "cut.tar.xz", "cut.tar.zst"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    ASSERT_TRUE(std::filesystem::exists(archive)) << made;
    const std::string before = test::ReadFile(archive);
    const CliRun run = Cli("add " + Quoted(archive) + " neu.txt", dir_, dir_ / "src");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("Stream read error"), std::string::npos) << run.err;
    EXPECT_TRUE(test::ReadFile(archive) == before);
    EXPECT_EQ(TempContent(), std::vector<std::string>{});
  }
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    beside.push_back(entry.path().filename().string());
  }
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{".stderr", "cut.tar.bz2", "cut.tar.gz", "cut.tar.xz",
                                              "cut.tar.zst", "src", "tmp"}));
}

}  // namespace
}  // namespace kovlin
