// kovlin-cli on gzip and bzip2 files: compressed tars (.tgz, .tbz, and .tar.gz / .tar.bz2 known by
// their content) and single compressed files (.gz, .bz2), added, listed, tested and extracted;
// damaged files fail with the engine's message, a non-zero status and no file left behind.
#include <gtest/gtest.h>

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

class CliCompressedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, content] : files_) dir_.WriteFile("src/" + name, content);
  }
  test::TempDir dir_;
  const Files files_ = {{"kök.txt", "kök"},
                        {"alt/Документ.txt", std::string(1500, 'd')},
                        {"alt/derin/veri.bin", std::string(70000, '\1')}};
};

TEST_F(CliCompressedTest, CompressedTarsAreAddedListedTestedAndExtracted) {
  // A new "x.tar.gz" or "x.tar.bz2" is a compressed tar, as its name tells every reader.
  for (const char* name : {"out.tgz", "out.tbz", "out.tar.gz", "out.tar.bz2"}) {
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

    const std::string by_tar = dir_.MakeFolder(std::string("tar-") + name);
    EXPECT_EQ(test::RunCommand("tar -xf " + Quoted(archive) + " -C " + Quoted(by_tar)).status, 0);
    EXPECT_EQ(test::FilesBelow(by_tar), files_);
  }
}

TEST_F(CliCompressedTest, TarsCompressedByGnuTarAreKnownByTheirContent) {
  for (const char* name : {"peer.tar.gz", "peer.tar.bz2", "peer.tar.dat"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    const char* option = std::string(name).ends_with(".bz2") ? "-cjf " : "-czf ";
    ASSERT_EQ(test::RunCommand(std::string("tar ") + option + Quoted(archive) + " -C " +
                               Quoted(dir_ / "src") + " .")
                  .status,
              0);
    const std::string target = dir_.MakeFolder(std::string("x-") + name);
    const CliRun run = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::FilesBelow(target), files_);
  }
}

TEST_F(CliCompressedTest, ASingleCompressedFileHoldsOneFileAndRefusesASecond) {
  for (const char* name : {"one.gz", "one.bz2"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    CliRun run = Cli("add " + Quoted(archive) + " kök.txt", dir_, dir_ / "src");
    ASSERT_EQ(run.status, 0) << run.err;
    run = Cli("add " + Quoted(archive) + " alt/Документ.txt", dir_, dir_ / "src");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("one file only"), std::string::npos) << run.err;

    run = Cli("list " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::Lines(run.out).size(), 1u) << run.out;

    const std::string target = dir_.MakeFolder(std::string("x-") + name);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(target), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    // A .gz keeps the name it was given; a .bz2 holds the archive's name without ".bz2".
    const std::string extracted = std::string(name).ends_with(".gz") ? "kök.txt" : "one";
    EXPECT_EQ(test::FilesBelow(target), (Files{{extracted, "kök"}}));
  }
}

// An empty compressed tar (ours, or GNU tar's of nothing) holds only end blocks: it is still a
// tar, which entries join; a new ".tbz2" is one too.
TEST_F(CliCompressedTest, EmptyCompressedTarsTakeEntries) {
  ASSERT_EQ(Cli("add " + Quoted(dir_ / "ours.tgz") + " nothing-matches", dir_, dir_ / "src").status,
            0);
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir_.Path()) +
                             " && tar -czf gnu.tgz -T /dev/null && tar -cjf gnu.tbz -T /dev/null"
                             " && tar -czf gnu.tar.gz -T /dev/null")
                .status,
            0);
  for (const char* name : {"ours.tgz", "gnu.tgz", "gnu.tbz", "gnu.tar.gz", "new.tbz2"}) {
    SCOPED_TRACE(name);
    const std::string archive = dir_ / name;
    CliRun run = Cli("add " + Quoted(archive) + " kök.txt", dir_, dir_ / "src");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto listed = test::RunCommand("tar -tf " + Quoted(archive));
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.output, "kök.txt\n");
  }
}

// A single compressed file with nothing to hold is no file at all.
TEST_F(CliCompressedTest, AnAddThatFindsNothingLeavesNoEmptyFile) {
  for (const char* name : {"n.gz", "n.bz2"}) {
    const CliRun run = Cli("add " + Quoted(dir_ / name) + " nothing-matches", dir_, dir_ / "src");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name;
  }
}

// gzip files of several members (as `cat a.gz b.gz` makes them): the list gives the size and
// CRC-32 of everything extraction writes, not the last trailer's, and bytes after the members
// are no size at all.
TEST_F(CliCompressedTest, TheListOfJoinedMembersDescribesTheWholeContent) {
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir_ / "src") +
                             " && gzip -c kök.txt > ../joined.gz"
                             " && gzip -c alt/Документ.txt >> ../joined.gz"
                             " && cp ../joined.gz ../tail.gz && printf 'garbage!' >> ../tail.gz"
                             " && cat kök.txt alt/Документ.txt > ../whole")
                .status,
            0);
  const std::string crc =
      test::RunPython(
          "import sys, zlib\nprint('%08x' % zlib.crc32(open(sys.argv[1], 'rb').read()))",
          {dir_ / "whole"})
          .output;
  ASSERT_EQ(crc.size(), 9u) << crc;
  for (const char* name : {"joined.gz", "tail.gz"}) {
    SCOPED_TRACE(name);
    const CliRun run = Cli("list " + Quoted(dir_ / name), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 13), "        1504 ") << run.out;  // "kök" is 4 bytes
    EXPECT_NE(run.out.find(" " + crc.substr(0, 8) + " "), std::string::npos) << run.out;
  }
}

TEST_F(CliCompressedTest, DamagedFilesFailWithTheirMessageAndLeaveNoFile) {
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir_ / "src") +
                             " && gzip -k alt/derin/veri.bin && bzip2 -k alt/derin/veri.bin")
                .status,
            0);
  const std::string gz = test::ReadFile(dir_ / "src/alt/derin/veri.bin.gz");
  const std::string bz2 = test::ReadFile(dir_ / "src/alt/derin/veri.bin.bz2");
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
      {"flipped.gz", changed(gz, gz.size() / 2), "Bad CRC"},
      {"crc.gz", changed(gz, gz.size() - 8), "Bad CRC"},
      {"size.gz", changed(gz, gz.size() - 4), "Bad File Size"},
      {"flipped.bz2", changed(bz2, bz2.size() / 2), "bzip2: data is corrupt"},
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
