// kovlin-cli on bzip2, LZMA, PPMd, WavPack, Zstandard and xz archives, as a user at a terminal
// meets them: the fixtures of other programs test clean and extract, a damaged entry prints its
// library's message, and `list` names each entry's method (an AES entry's too).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

TEST(CliCodecs, TheFixturesTestCleanAndExtract) {
  KOVLIN_NEED_FIXTURES();
  for (const char* fixture : {"Zip.bzip2.zip", "Zip.lzma.zip", "Zip.ppmd.zip", "Zip.wavpack.zip"}) {
    SCOPED_TRACE(fixture);
    test::TempDir dir;
    const std::string archive = Quoted(test::FixturePath(std::string("zip/") + fixture));
    CliRun run = Cli("test " + archive, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    run =
        Cli("x " + archive + " -C " + Quoted(dir.MakeFolder("out")) + " --codepages 1251,866", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  test::TempDir dir;
  ASSERT_EQ(Cli("x " + Quoted(test::FixturePath("zip/Zip.wavpack.zip")), dir, dir.Path()).status,
            0);
  EXPECT_TRUE(test::ReadFile(dir / "tone24m.wav") ==
              test::ReadFile(test::FixturePath("original/wavpack/tone24m.wav")));
}

TEST(CliCodecs, ADamagedEntryPrintsItsLibrarysMessage) {
  test::TempDir dir;
  std::string notes;
  for (int i = 0; i < 3000; ++i) notes += "note " + std::to_string(i * 37 % 1000) + "\n";
  dir.WriteFile("src/notes.txt", notes);
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir / "src") +
                             " && 7zz a -tzip -bd -mm=BZip2 ../notes.zip notes.txt >/dev/null")
                .status,
            0);
  // The entry's data starts behind the 30-byte local header and the 9-byte name: its "BZh"
  // signature is damaged.
  std::string bytes = test::ReadFile(dir / "notes.zip");
  ASSERT_EQ(bytes.substr(39, 3), "BZh");
  bytes[39] = 'X';
  std::ofstream(dir / "notes.zip", std::ios::binary | std::ios::trunc) << bytes;
  const CliRun run = Cli("test " + Quoted(dir / "notes.zip"), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kovlin-cli: notes.txt: bzip2: not a bzip2 stream\n");
}

// No archiver here writes methods 93 and 95: stored entries of what the zstd and xz programs make
// of two files become entries of those methods.
TEST(CliCodecs, ZstdAndXzEntriesListTestAndExtract) {
  test::TempDir dir;
  std::string notes;
  for (int i = 0; i < 3000; ++i) notes += "not " + std::to_string(i * 37 % 1000) + "\n";
  dir.WriteFile("src/notes.txt", notes);
  dir.WriteFile("src/more.txt", notes.substr(0, 5000) + "son\n");
  const auto made = test::RunCommand("cd " + Quoted(dir / "src") + R"( && python3 - <<'PY'
import struct, subprocess, zipfile, zlib
with zipfile.ZipFile('../codecs.zip', 'w', zipfile.ZIP_STORED) as z:
    for name, tool in (('notes.txt', 'zstd'), ('more.txt', 'xz')):
        z.writestr(name, subprocess.run([tool, '-c', name], capture_output=True, check=True).stdout)
b = bytearray(open('../codecs.zip', 'rb').read())
with zipfile.ZipFile('../codecs.zip') as z:
    infos = z.infolist()
for info, method, name in zip(infos, (93, 95), ('notes.txt', 'more.txt')):
    plain = open(name, 'rb').read()
    c = b.rindex(b'PK\x01\x02', 0, b.rindex(name.encode()))
    for at in (info.header_offset + 8, c + 10):
        struct.pack_into('<H', b, at, method)
        struct.pack_into('<III', b, at + 6, zlib.crc32(plain), info.compress_size, len(plain))
open('../codecs.zip', 'wb').write(bytes(b))
PY
)");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string archive = Quoted(dir / "codecs.zip");
  CliRun run = Cli("list " + archive, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" Zstd "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" XZ "), std::string::npos) << run.out;
  run = Cli("test " + archive, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  run = Cli("x " + archive + " -C " + Quoted(dir.MakeFolder("out")), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(test::ReadFile(dir / "out/notes.txt") == notes);
  EXPECT_TRUE(test::ReadFile(dir / "out/more.txt") == notes.substr(0, 5000) + "son\n");

  // An AES entry names the method of its data.
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir / "src") +
                             " && 7zz a -tzip -bd -ppw -mem=AES256 ../aes.zip notes.txt >/dev/null")
                .status,
            0);
  run = Cli("list " + Quoted(dir / "aes.zip"), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" Deflated "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kovlin
