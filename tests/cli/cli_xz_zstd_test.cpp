// kovlin-cli on xz and Zstandard files, as on gzip and bzip2 ones: compressed tars (.txz, .tzst,
// and .tar.xz / .tar.zst known by their content) and single compressed files (.xz, .zst), added,
// listed, tested and extracted; GNU tar, xz, zstd and pzstd read what we write and we read what
// they write; damage fails with the library's message and leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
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

class CliXzZstdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, content] : files_) dir_.WriteFile("src/" + name, content);
  }
  bool Run(const std::string& command) {
    const auto run = test::RunCommand("cd " + Quoted(dir_.Path()) + " && " + command);
    EXPECT_EQ(run.status, 0) << command << ": " << run.output;
    return run.status == 0;
  }
  test::TempDir dir_;
  const Files files_ = {{"kök.txt", "kök"},
                        {"alt/Документ.txt", std::string(1500, 'd')},
                        {"alt/derin/veri.bin", std::string(700000, '\1') + "son"}};
};

TEST_F(CliXzZstdTest, CompressedTarsAreAddedListedTestedAndExtracted) {
  for (const char* name : {"out.txz", "out.tar.xz", "out.tzst", "out.tar.zst"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    CliRun run = Cli("add " + Quoted(archive) + " -r '*'", dir_, dir_ / "src");
    ASSERT_EQ(run.status, 0) << run.err;

    run = Cli("list " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("alt/Документ.txt"), std::string::npos) << run.out;
    run = Cli("test " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;

    const std::string target = dir_.MakeFolder(std::string("x-") + name);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::FilesBelow(target), files_);

    // GNU tar finds the compression by the content, and the programs check the integrity.
    const bool xz = std::string(name).find("xz") != std::string::npos;
    EXPECT_TRUE(Run(std::string(xz ? "xz" : "zstd -q") + " -t " + Quoted(archive)));
    const std::string by_tar = dir_.MakeFolder(std::string("tar-") + name);
    EXPECT_TRUE(Run(std::string("tar ") + (xz ? "-xJf " : "--zstd -xf ") + Quoted(archive) +
                    " -C " + Quoted(by_tar)));
    EXPECT_EQ(test::FilesBelow(by_tar), files_);
  }
}

TEST_F(CliXzZstdTest, WhatWeWriteDoesNotDependOnTheThreadCount) {
  for (const char* name : {"t.tar.xz", "t.tar.zst"}) {
    SCOPED_TRACE(name);
    std::string bytes[2];
    for (int threads = 1; threads <= 2; ++threads) {
      const std::string archive = dir_ / (std::to_string(threads) + name);
      const CliRun run =
          Cli("add " + Quoted(archive) + " -r '*' --threads " + std::to_string(threads), dir_,
              dir_ / "src");
      ASSERT_EQ(run.status, 0) << run.err;
      bytes[threads - 1] = test::ReadFile(archive);
    }
    EXPECT_TRUE(bytes[0] == bytes[1]);
  }
}

TEST_F(CliXzZstdTest, WhatThePeersWriteIsReadByteForByte) {
  const std::string src = Quoted(dir_ / "src");
  ASSERT_TRUE(Run("tar -cJf gnu.tar.xz -C " + src + " ."));
  ASSERT_TRUE(Run("tar --zstd -cf gnu.tar.zst -C " + src + " ."));
  ASSERT_TRUE(Run("tar -cf - -C " + src + " . | xz -T2 --block-size=65536 > blocks.txz"));
  ASSERT_TRUE(Run("tar -cf - -C " + src + " . | pzstd -q -p 2 > parallel.tzst"));
  ASSERT_TRUE(Run("tar -cf plain.tar -C " + src +
                  " . && python3 -c 'import lzma,sys; "
                  "sys.stdout.buffer.write(lzma.compress(open(\"plain.tar\",\"rb\").read()))' "
                  "> python.tar.xz"));
  // Known by the content alone, whatever the name.
  ASSERT_TRUE(Run("cp gnu.tar.zst zstd.dat && cp gnu.tar.xz xz.dat"));
  for (const char* name : {"gnu.tar.xz", "gnu.tar.zst", "blocks.txz", "parallel.tzst",
                           "python.tar.xz", "zstd.dat", "xz.dat"}) {
    SCOPED_TRACE(name);
    const std::string target = dir_.MakeFolder(std::string("x-") + name);
    CliRun run = Cli("x " + Quoted(dir_ / name) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::FilesBelow(target), files_);
    run = Cli("test " + Quoted(dir_ / name), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

// x with masks lists and extracts in the same walk: only the matching entries come out, and a
// hard link whose file was left out gets that file's content, read again from the start.
TEST_F(CliXzZstdTest, MasksPickASubsetInTheOneWalk) {
  ASSERT_TRUE(
      Run("mkdir -p links/a links/b && printf bir > links/a/one.txt"
          " && ln links/a/one.txt links/b/link && printf iki > links/b/two.txt"
          " && cp src/alt/derin/veri.bin links/a/big.bin"));
  ASSERT_TRUE(
      Run("tar -cJf links.tar.xz -C links a b && tar --zstd -cf links.tar.zst -C links a b"));
  struct Case {
    std::string masks;
    Files expected;
  };
  const std::vector<Case> cases = {
      {"'b/*'", {{"b/link", "bir"}, {"b/two.txt", "iki"}}},
      {"b/two.txt 'a/b*'", {{"a/big.bin", files_.at("alt/derin/veri.bin")}, {"b/two.txt", "iki"}}},
  };
  for (const char* name : {"links.tar.xz", "links.tar.zst"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.masks);
      const std::string target = dir_.MakeFolder("x-" + std::to_string(&c - cases.data()) + name);
      const CliRun run =
          Cli("x " + Quoted(dir_ / name) + " -C " + Quoted(target) + " " + c.masks, dir_);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(test::FilesBelow(target), c.expected);
    }
  }
}

// GNU tar's incremental archives hold each folder as a 'D' entry (its data lists the folder's
// names): it is a folder, re-created even when empty.
TEST_F(CliXzZstdTest, GnuIncrementalFolderEntriesAreFolders) {
  ASSERT_TRUE(
      Run("mkdir -p inc/boş && printf bir > inc/one.txt"
          " && tar --listed-incremental=snap -cf inc.tar inc && xz -k inc.tar"));
  for (const char* name : {"inc.tar", "inc.tar.xz"}) {
    SCOPED_TRACE(name);
    const std::string target = dir_.MakeFolder(std::string("x-") + name);
    const CliRun run = Cli("x " + Quoted(dir_ / name) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_directory(target + "/inc/boş"));
    EXPECT_EQ(test::FilesBelow(target), (Files{{"inc/one.txt", "bir"}}));
  }
}

// A 'D' entry with a long name may be extracted only from an archive that holds pax records;
// here the pax record comes after it, so the one walk waits for its end to extract it, as an
// extraction of the plain tar does.
TEST_F(CliXzZstdTest, AnEntryThatDependsOnALaterPaxRecordIsExtractedInTheOneWalk) {
  const std::string folder(120, 'k');
  const auto made = test::RunPython(
      "import sys, tarfile\n"
      "d = tarfile.TarInfo(sys.argv[2] + '/'); d.type = b'D'; d.mode = 0o755\n"
      "f = tarfile.TarInfo('pax.txt'); f.size = 3; f.pax_headers = {'comment': 'x'}\n"
      "data = d.tobuf(tarfile.GNU_FORMAT, 'utf-8', 'strict')\n"
      "data += f.tobuf(tarfile.PAX_FORMAT, 'utf-8', 'strict') + b'abc'.ljust(512, b'\\0')\n"
      "open(sys.argv[1], 'wb').write(data + bytes(1024))\n",
      {dir_ / "mixed.tar", folder});
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(Run("xz -k mixed.tar && zstd -q -k mixed.tar"));
  for (const char* name : {"mixed.tar", "mixed.tar.xz", "mixed.tar.zst"}) {
    SCOPED_TRACE(name);
    const std::string target = dir_.MakeFolder(std::string("x-") + name);
    const CliRun run = Cli("x " + Quoted(dir_ / name) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_directory(target + "/" + folder));
    EXPECT_EQ(test::FilesBelow(target), (Files{{"pax.txt", "abc"}}));
  }
}

TEST_F(CliXzZstdTest, ASingleCompressedFileHoldsOneFile) {
  for (const char* name : {"one.xz", "one.zst"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    CliRun run = Cli("add " + Quoted(archive) + " alt/derin/veri.bin", dir_, dir_ / "src");
    ASSERT_EQ(run.status, 0) << run.err;
    run = Cli("add " + Quoted(archive) + " kök.txt", dir_, dir_ / "src");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("one file only"), std::string::npos) << run.err;

    run = Cli("list " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::Lines(run.out).size(), 1u) << run.out;

    const std::string target = dir_.MakeFolder(std::string("x-") + name);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    // The file is named after the archive, without its extension, as xz -d and zstd -d name it.
    EXPECT_EQ(test::FilesBelow(target), (Files{{"one", files_.at("alt/derin/veri.bin")}}));
    const bool xz = std::string(name).ends_with(".xz");
    EXPECT_TRUE(Run(std::string(xz ? "xz" : "zstd -q") + " -dc " + Quoted(archive) + " > back"));
    EXPECT_TRUE(test::ReadFile(dir_ / "back") == files_.at("alt/derin/veri.bin"));
  }
  // Concatenated streams and frames are one content, as the programs read them.
  ASSERT_TRUE(
      Run("cd src && (xz -c kök.txt; xz -c alt/Документ.txt) > ../two.xz"
          " && (zstd -q -c kök.txt; zstd -q -c alt/Документ.txt) > ../two.zst"));
  for (const char* name : {"two.xz", "two.zst"}) {
    SCOPED_TRACE(name);
    const std::string target = dir_.MakeFolder(std::string("x-") + name);
    const CliRun run = Cli("x " + Quoted(dir_ / name) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::FilesBelow(target),
              (Files{{"two", files_.at("kök.txt") + files_.at("alt/Документ.txt")}}));
  }
}

TEST_F(CliXzZstdTest, EmptyCompressedTarsTakeEntries) {
  ASSERT_TRUE(Run("tar -cJf gnu.txz -T /dev/null && tar --zstd -cf gnu.tar.zst -T /dev/null"));
  ASSERT_EQ(
      Cli("add " + Quoted(dir_ / "ours.tzst") + " nothing-matches", dir_, dir_ / "src").status, 0);
  for (const char* name : {"gnu.txz", "gnu.tar.zst", "ours.tzst"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    const CliRun run = Cli("add " + Quoted(archive) + " kök.txt", dir_, dir_ / "src");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto listed = test::RunCommand("tar -tf " + Quoted(archive));
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.output, "kök.txt\n");
  }
}

TEST_F(CliXzZstdTest, DamagedFilesFailWithTheirMessageAndLeaveNoFile) {
  ASSERT_TRUE(Run("cd src/alt/derin && xz -k veri.bin && zstd -q -k veri.bin"));
  const std::string xz = test::ReadFile(dir_ / "src/alt/derin/veri.bin.xz");
  const std::string zst = test::ReadFile(dir_ / "src/alt/derin/veri.bin.zst");
  auto changed = [](std::string bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"flipped.xz", changed(xz, xz.size() / 2), "xz: "},
      {"short.xz", xz.substr(0, xz.size() - 10), "xz: "},
      {"flipped.zst", changed(zst, zst.size() / 2), "zstd: "},
      {"check.zst", changed(zst, zst.size() - 2), "zstd: "},
      {"short.zst", zst.substr(0, zst.size() - 10), "zstd: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = dir_.WriteFile(c.name, c.bytes);
    CliRun run = Cli("test " + Quoted(archive), dir_);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;

    const std::string target = dir_.MakeFolder(std::string("x-") + c.name);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(test::FolderListing(target), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kovlin
