// kovlin-cli's extract, x and test commands on archives made by the real programs (zip, bsdtar,
// Python's zipfile): where the files land, which items are taken, what a damaged or encrypted
// item prints, and the exit statuses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

using Files = std::map<std::string, std::string>;

constexpr char kExtracted[] = "Dosya Zipinden Çıkarıldı.\n";

// Writes the files below DIR/src and stores the names, in the order given, in the archive with
// zip, without extra fields (-X) and with the options given.
std::string MakeArchive(const test::TempDir& dir, const std::string& archive, const Files& files,
                        const std::vector<std::string>& order,
                        const std::string& zip_options = "") {
  std::string names;
  for (const auto& [name, content] : files) dir.WriteFile("src/" + name, content);
  for (const std::string& name : order) names += " " + Quoted(name);
  const std::string path = dir / archive;
  const auto run = test::RunCommand("cd " + Quoted(dir / "src") + " && zip -q -X " + zip_options +
                                    " " + Quoted(path) + names);
  EXPECT_EQ(run.status, 0) << run.output;
  return path;
}

Files Without(Files files, const std::string& name) {
  files.erase(name);
  return files;
}

void FlipByte(const std::string& path, std::size_t offset) {
  std::string bytes = test::ReadFile(path);
  ASSERT_LT(offset, bytes.size());
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x55);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Where the data of the entry whose local header starts at the offset begins: behind the
// 30-byte header, its name and its extra field.
std::size_t DataOffset(const std::string& archive, std::size_t header) {
  const std::string bytes = test::ReadFile(archive);
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  return header + 30 + u16(header + 26) + u16(header + 28);
}

// The failure line of a local header whose time (at byte 10 of the header at byte 0) FlipByte
// changed, from the archive as it was.
std::string ChangedTimeLine(const std::string& sound, const std::string& name) {
  const std::string bytes = test::ReadFile(sound);
  const unsigned time = static_cast<unsigned char>(bytes[10]) |
                        static_cast<unsigned>(static_cast<unsigned char>(bytes[11])) << 8;
  char values[64];
  std::snprintf(values, sizeof values, "0x%X, the central record's 0x%X", time ^ 0x55u, time);
  return "kovlin-cli: " + name +
         ": Invalid Local File Header entry: the time of the local header at byte 0 is " + values +
         "\n";
}

// Python's zipfile writing to a stream it cannot seek in, as to a pipe: every entry is
// streamed, with flag bit 3 and a data descriptor. argv: archive, method ("deflated" or
// "stored"), "zip64" to force a Zip64 field into every local header, then the files to store
// (folders end with "/").
constexpr char kPythonStreamingZip[] = R"(import io, sys, zipfile
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
archive, method, zip64 = sys.argv[1], sys.argv[2], sys.argv[3] == "zip64"
compression = zipfile.ZIP_DEFLATED if method == "deflated" else zipfile.ZIP_STORED
with open(archive, "wb") as f, zipfile.ZipFile(Unseekable(f), "w", compression) as z:
    for name in sys.argv[4:]:
        if name.endswith("/"):
            z.writestr(name, b"")
        else:
            with open(name, "rb") as src, z.open(name, "w", force_zip64=zip64) as dst:
                dst.write(src.read())
)";

// The flags of every file entry (not folders) with bit 3 set: the archive really is streamed.
bool EveryFileStreamed(const std::string& archive) {
  const auto run = test::RunPython(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print(all(i.flag_bits & 8 for i in z.infolist() if not i.is_dir()))\n",
      {archive});
  return run.status == 0 && run.output == "True\n";
}

class CliExtractTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(CliExtractTest, ExtractWritesBesideTheArchiveReplacingFiles) {
  const Files files = {{"a.txt", "new a"}, {"sub/b.txt", std::string(3000, 'b')}};
  dir_.MakeFolder("beside");
  MakeArchive(dir_, "beside/pkg.zip", files, {"a.txt", "sub/b.txt"});
  dir_.WriteFile("beside/a.txt", "an older and longer a.txt");

  // A relative path: the files go beside the archive, not into the current folder.
  const CliRun run = Cli("extract beside/pkg.zip", dir_, dir_.Path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kExtracted);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Without(test::FilesBelow(dir_ / "beside"), "pkg.zip"), files);
}

TEST_F(CliExtractTest, ExtractRefusesAnExtensionTheWindowRefuses) {
  MakeArchive(dir_, "notes.txt", {{"a.txt", "a"}}, {"a.txt"});
  const Files before = test::FilesBelow(dir_.Path());
  const CliRun run = Cli("extract " + Quoted(dir_ / "notes.txt"), dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "UYARI: zipinden açılacak dosyanın uzantısı (.zip, .rar, .exe) olabilir.  \n");
  EXPECT_EQ(Without(test::FilesBelow(dir_.Path()), ".stderr"), Without(before, ".stderr"));
}

TEST_F(CliExtractTest, XTakesTheItemsTheMasksMatchBelowTheFolder) {
  const Files files = {{"a.txt", "a"},
                       {"docs/readme.md", "readme"},
                       {"docs/deep/notes.txt", "notes"},
                       {"img/p.bin", std::string(5000, '\x7f')}};
  const std::string archive = MakeArchive(dir_, "pkg.zip", files, {"a.txt", "docs", "img"}, "-r");
  dir_.MakeFolder("out");

  // Two masks match docs/deep/notes.txt; it is written once, without a failure.
  CliRun run =
      Cli("x " + Quoted(archive) + " -C " + Quoted(dir_ / "out") + " '*.txt' 'img/*' 'docs/deep/*'",
          dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(test::FilesBelow(dir_ / "out"), Without(files, "docs/readme.md"));

  // No -C and no mask: every item, below the current folder.
  dir_.MakeFolder("here");
  run = Cli("x " + Quoted(archive), dir_, dir_ / "here");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::FilesBelow(dir_ / "here"), files);

  // A mask that matches nothing extracts nothing and is no failure.
  dir_.MakeFolder("none");
  run = Cli("x " + Quoted(archive) + " -C " + Quoted(dir_ / "none") + " '*.doc'", dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::FilesBelow(dir_ / "none"), Files{});
}

TEST_F(CliExtractTest, XKeepsEveryItemOfAHostileArchiveInsideTheFolder) {
  KOVLIN_NEED_FIXTURES();
  // The second entry climbs forty folders up with "..\" before it names Temp\evil.txt.
  dir_.MakeFolder("a/b/out");
  const CliRun run =
      Cli("x " + Quoted(test::FixturePath("zip/Zip.Evil.zip")) + " -C " + Quoted(dir_ / "a/b/out"),
          dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  const Files written = Without(test::FilesBelow(dir_.Path()), ".stderr");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written.count("a/b/out/good.txt"), 1u);
  EXPECT_EQ(written.count("a/b/out/Temp/evil.txt"), 1u);
}

// argv: ZIP TAR. A ZIP and a TAR archive of an item without a name and "b.txt".
constexpr char kEmptyNames[] = R"(
import sys, tarfile, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(zipfile.ZipInfo(""), b"nameless")
    z.writestr("b.txt", b"b")
with tarfile.open(sys.argv[2], "w", format=tarfile.USTAR_FORMAT) as t:
    for name, data in (("", b"nameless"), ("b.txt", b"b")):
        info = tarfile.TarInfo("x")
        info.size = len(data)
        block = bytearray(info.tobuf(tarfile.USTAR_FORMAT))
        block[0:100] = name.encode().ljust(100, b"\0")  # tarfile refuses an empty name
        block[148:156] = b"        "
        block[148:155] = b"%06o\0" % sum(block)
        t.fileobj.write(bytes(block))
        t.fileobj.write(data.ljust(512, b"\0"))
        t.offset += 1024
)";

// An item without a name lists and tests, but can go nowhere in the target: x and extract
// report it as such and fail, as they do a name that climbs out of the target.
TEST_F(CliExtractTest, AnItemWithoutANameIsAFailureOfExtraction) {
  const std::string zip = dir_ / "nameless.zip";
  const std::string tar = dir_ / "nameless.tar";
  const test::CommandResult made = test::RunPython(kEmptyNames, {zip, tar});
  ASSERT_EQ(made.status, 0) << made.output;
  for (const std::string& archive : {zip, tar}) {
    SCOPED_TRACE(archive);
    const CliRun listed = Cli("list " + Quoted(archive), dir_);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(test::Lines(listed.out).size(), 2u) << listed.out;
    // A tar's test fails every entry its extraction fails.
    EXPECT_EQ(Cli("test " + Quoted(archive), dir_).status, archive == tar ? 1 : 0);

    const std::string out = dir_.MakeFolder("x-" + archive.substr(archive.size() - 3));
    const CliRun x = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir_);
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.err,
              "kovlin-cli: : Cannot create file \"\". The name has no place inside the target "
              "folder\n");
    EXPECT_EQ(test::FilesBelow(out), (Files{{"b.txt", "b"}}));
  }
  // The window's command beside the archive: the failure, and no success text.
  const CliRun extract = Cli("extract " + Quoted(zip), dir_);
  EXPECT_EQ(extract.status, 1);
  EXPECT_EQ(extract.out, "");
  EXPECT_NE(extract.err.find("The name has no place inside the target folder"), std::string::npos)
      << extract.err;
}

TEST_F(CliExtractTest, EncryptedItemsOpenOnlyWithTheirPassword) {
  const Files files = {{"a.txt", std::string(4000, 'a')}, {"sub/b.txt", "short b"}};
  const std::string archive =
      MakeArchive(dir_, "locked.zip", files, {"a.txt", "sub/b.txt"}, "-P secret");

  struct Case {
    std::string command;  // the archive and the password follow
    std::string folder;   // where the files land, relative to the test's folder
  };
  dir_.MakeFolder("out");
  for (const Case& c : std::vector<Case>{{"extract", ""}, {"x -C out", "out"}, {"test", ""}}) {
    SCOPED_TRACE(c.command);
    const CliRun run =
        Cli(c.command + " " + Quoted(archive) + " --password secret", dir_, dir_.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (c.command != "test") {
      EXPECT_EQ(test::FilesBelow(dir_ / c.folder).at("a.txt"), files.at("a.txt"));
      EXPECT_EQ(test::FilesBelow(dir_ / c.folder).at("sub/b.txt"), files.at("sub/b.txt"));
    }
  }

  // Without the password every item fails on its own, and the command goes on to the next.
  dir_.MakeFolder("none");
  CliRun run = Cli("x -C " + Quoted(dir_ / "none") + " " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "kovlin-cli: a.txt: Cannot extract file - invalid password\n"
            "kovlin-cli: sub/b.txt: Cannot extract file - invalid password\n");
  EXPECT_EQ(test::FilesBelow(dir_ / "none"), Files{});

  // A wrong one: the engine retries it a bounded number of times, then the item fails. A wrong
  // password passes the one-byte header check for about one item in 256 and fails later, in
  // the decoder or the CRC check; only the header failure is sure to leave no file.
  dir_.MakeFolder("wrong");
  run = Cli("x -C " + Quoted(dir_ / "wrong") + " " + Quoted(archive) + " --password wrong", dir_);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = test::Lines(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  const Files written = test::FilesBelow(dir_ / "wrong");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string name = i == 0 ? "a.txt" : "sub/b.txt";
    EXPECT_EQ(lines[i].rfind("kovlin-cli: " + name + ": ", 0), 0u) << lines[i];
    if (lines[i].find("invalid password") != std::string::npos) {
      EXPECT_EQ(written.count(name), 0u) << name;
    }
    if (written.count(name) != 0) {
      EXPECT_NE(written.at(name), files.at(name));
    }
  }
}

TEST_F(CliExtractTest, TestReportsEachDamagedItem) {
  // Stored, so that a changed data byte can only show as a CRC mismatch. The folder entry
  // passes like any sound item.
  dir_.MakeFolder("src/empty");
  const Files files = {{"first.txt", "the first item's bytes"}, {"second.txt", "second"}};
  const std::string sound =
      MakeArchive(dir_, "sound.zip", files, {"first.txt", "empty", "second.txt"}, "-0");
  CliRun run = Cli("test " + Quoted(sound), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  struct Case {
    const char* damage;
    std::size_t offset;  // of the flipped byte in the archive
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a byte of the first item's data", DataOffset(sound, 0) + 4,
       "kovlin-cli: first.txt: Failed CRC Check\n"},
      // The local header's time is compared with the central directory's.
      {"the local header's time", 10, ChangedTimeLine(sound, "first.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    const std::string damaged = dir_ / "damaged.zip";
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << test::ReadFile(sound);
    FlipByte(damaged, c.offset);
    run = Cli("test " + Quoted(damaged), dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.line);  // the other items passed
  }
}

// The other items are extracted all the same, but the command does not end with its text: a
// failure is never told as a success.
TEST_F(CliExtractTest, ExtractOfADamagedItemEndsWithoutTheText) {
  const std::string archive = MakeArchive(
      dir_, "pkg.zip", {{"a.txt", "some stored bytes"}, {"b.txt", "b"}}, {"a.txt", "b.txt"}, "-0");
  FlipByte(archive, DataOffset(archive, 0) + 2);
  const CliRun run = Cli("extract " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kovlin-cli: a.txt: Failed CRC Check\n");
  EXPECT_EQ(test::ReadFile(dir_ / "b.txt"), "b");
}

TEST_F(CliExtractTest, AnArchiveThatCannotOpenPrintsTheEnginesMessage) {
  dir_.WriteFile("empty.zip", "");
  struct Case {
    std::string archive;
    std::string message;
  };
  const std::vector<Case> archives = {{"missing.zip", "kovlin-cli: File not found\n"},
                                      {"empty.zip", "kovlin-cli: Invalid Stream\n"}};
  for (const std::string command : {"extract", "x", "test"}) {
    for (const Case& c : archives) {
      SCOPED_TRACE(command + " " + c.archive);
      const CliRun run = Cli(command + " " + Quoted(dir_ / c.archive), dir_, dir_.Path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.message);
    }
  }
}

}  // namespace
}  // namespace kovlin

namespace kovlin {
namespace {

// A small tree with a nested and an empty folder, below DIR/src; its files.
Files MakeSourceTree(const test::TempDir& dir) {
  const Files files = {{"a.txt", std::string(20000, 'a') + "end"},
                       {"sub/b.bin", std::string("\x00\x01\xff\x7f", 4) + "binary"},
                       {"sub/deeper/c.txt", "c"}};
  for (const auto& [name, content] : files) dir.WriteFile("src/" + name, content);
  dir.MakeFolder("src/sub/empty");
  return files;
}

TEST_F(CliExtractTest, StreamedArchivesOfPeersTestCleanAndExtract) {
  const Files files = MakeSourceTree(dir_);
  dir_.WriteFile("streaming.py", kPythonStreamingZip);
  const std::string entries = "a.txt sub/ sub/b.bin sub/deeper/ sub/deeper/c.txt sub/empty/";
  struct Case {
    std::string archive;
    std::string command;  // run in src
    bool streamed;        // every file entry has flag bit 3
  };
  const std::vector<Case> cases = {
      {"zip-pipe.zip", "zip -q -r - . | cat > ../zip-pipe.zip", true},
      {"bsdtar.zip", "bsdtar --format zip -cf ../bsdtar.zip .", true},
      {"python.zip", "python3 ../streaming.py ../python.zip deflated no " + entries, true},
      {"python-zip64.zip", "python3 ../streaming.py ../python-zip64.zip stored zip64 " + entries,
       true},
      // Written to a file, so not streamed; a Zip64 field in every local header, version 4.5,
      // while the folders' central records need 1.0.
      {"zip-fz.zip", "zip -q -fz -r - . > ../zip-fz.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const auto made = test::RunCommand("cd " + Quoted(dir_ / "src") + " && " + c.command);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string archive = dir_ / c.archive;
    if (c.streamed) {
      EXPECT_TRUE(EveryFileStreamed(archive));
    }

    CliRun run = Cli("test " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::string out = "out-" + c.archive;
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(dir_ / out), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::FilesBelow(dir_ / out), files);
    EXPECT_EQ(test::FoldersBelow(dir_ / out), test::FoldersBelow(dir_ / "src"));
  }
}

TEST_F(CliExtractTest, ExtractOfABsdtarArchiveOfTheFolderItself) {
  // bsdtar stores the folder it was given as "./": the folder the archive extracts into.
  const Files files = MakeSourceTree(dir_);
  dir_.MakeFolder("pkg");
  const auto made = test::RunCommand("cd " + Quoted(dir_ / "src") +
                                     " && bsdtar --format zip -cf ../pkg/dot.zip .");
  ASSERT_EQ(made.status, 0) << made.output;
  const CliRun run = Cli("extract " + Quoted(dir_ / "pkg/dot.zip"), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kExtracted);
  EXPECT_EQ(Without(test::FilesBelow(dir_ / "pkg"), "dot.zip"), files);
  EXPECT_EQ(test::FoldersBelow(dir_ / "pkg"), test::FoldersBelow(dir_ / "src"));
}

TEST_F(CliExtractTest, DamageInAStreamedArchiveIsStillFound) {
  // Stored, so that a changed data byte can only show as a CRC mismatch.
  dir_.WriteFile("src/first.txt", "the first item's bytes");
  dir_.WriteFile("src/second.txt", "second");
  dir_.WriteFile("streaming.py", kPythonStreamingZip);
  const std::string sound = dir_ / "sound.zip";
  const auto made = test::RunCommand("cd " + Quoted(dir_ / "src") +
                                     " && python3 ../streaming.py ../sound.zip stored no "
                                     "first.txt second.txt");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(EveryFileStreamed(sound));

  struct Case {
    const char* damage;
    std::size_t offset;  // of the flipped byte in the archive
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a byte of the first item's data", DataOffset(sound, 0) + 4,
       "kovlin-cli: first.txt: Failed CRC Check\n"},
      {"the local header's time", 10, ChangedTimeLine(sound, "first.txt")},
      // 'f' ^ 0x55 is '3'.
      {"the local header's name", 30,
       "kovlin-cli: first.txt: Invalid Local File Header entry: the name of the local header at "
       "byte 0 is \"3irst.txt\", the central record's \"first.txt\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    const std::string damaged = dir_ / "damaged.zip";
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << test::ReadFile(sound);
    FlipByte(damaged, c.offset);
    const CliRun run = Cli("test " + Quoted(damaged), dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.line);  // the other item passed
  }
}

TEST_F(CliExtractTest, FoldersKeepTheirStoredTimes) {
  MakeSourceTree(dir_);
  // Local time at an even second: what a DOS time holds exactly.
  auto made = test::RunCommand("cd " + Quoted(dir_ / "src") +
                               " && find . -exec touch -d '2021-03-04 05:06:08' {} + && "
                               "zip -q -r ../pkg.zip .");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::int64_t stored = FileStatusOf(dir_ / "src/sub")->modified;
  const CliRun run = Cli("x " + Quoted(dir_ / "pkg.zip") + " -C " + Quoted(dir_ / "out"), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string folder : {"sub", "sub/deeper", "sub/empty"}) {
    EXPECT_EQ(FileStatusOf(dir_ / ("out/" + folder))->modified, stored) << folder;
  }
}

TEST_F(CliExtractTest, ADamagedItemNeverReplacesTheFileThatStoodThere) {
  const std::string archive = MakeArchive(
      dir_, "pkg.zip", {{"a.txt", "some stored bytes"}, {"b.txt", "b"}}, {"a.txt", "b.txt"}, "-0");
  FlipByte(archive, DataOffset(archive, 0) + 2);
  dir_.WriteFile("a.txt", "the good copy");
  const CliRun run = Cli("extract " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kovlin-cli: a.txt: Failed CRC Check\n");
  EXPECT_EQ(test::ReadFile(dir_ / "a.txt"), "the good copy");
  EXPECT_EQ(test::ReadFile(dir_ / "b.txt"), "b");
}

TEST_F(CliExtractTest, ItemFailuresPrintTheEnginesMessage) {
  // Deflated, so that a broken first block header fails in the decoder.
  const std::string archive = MakeArchive(
      dir_, "pkg.zip", {{"broken.txt", std::string(5000, 'x')}, {"dir.txt", "d"}, {"ok.txt", "o"}},
      {"broken.txt", "dir.txt", "ok.txt"}, "-9");
  std::string bytes = test::ReadFile(archive);
  bytes[DataOffset(archive, 0)] = '\xff';  // last block, reserved block type 3
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  // A name that has no place on this system, added by Python.
  const auto added = test::RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'a') as z: z.writestr('x/a:b.txt', 'colon')\n",
      {archive});
  ASSERT_EQ(added.status, 0) << added.output;
  dir_.MakeFolder("out/dir.txt");  // a folder where a file is to go

  const CliRun run = Cli("x " + Quoted(archive) + " -C " + Quoted(dir_ / "out"), dir_);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = test::Lines(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[0].rfind("kovlin-cli: broken.txt: Rizozoza inflate error", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "kovlin-cli: dir.txt: Cannot create file \"" + dir_ / "out/dir.txt" +
                          "\". Is a directory");
  EXPECT_EQ(lines[2],
            "kovlin-cli: x/a:b.txt: Cannot create file \"x/a:b.txt\". The name has "
            "no place inside the target folder");
  EXPECT_EQ(test::ReadFile(dir_ / "out/ok.txt"), "o");
}

}  // namespace
}  // namespace kovlin
