// Split sets from the command line: `add --split` writes one that the other archivers accept
// and join, sets written by Info-ZIP's zip read back byte for byte, and a set refuses a later
// addition without touching a volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::CliRun;
using test::FilesBelow;
using test::Quoted;
using test::RunCommand;

// Tens of files in nested folders, about 600 KB: noise that stays as large as it is, and text
// that deflates, so entries of both kinds cross the volume boundaries.
void WriteRandomTree(const test::TempDir& dir, const std::string& root) {
  // The fixed seed gives the same tree on every run, so the volume counts asserted below (at least
  // 3 or 5) hold from run to run.
  std::mt19937 random(14);
  for (int i = 0; i < 30; ++i) {
    // Each file is 0 to 39999 bytes, and a size of 0 is possible; thirty such files average about
    // 20000 bytes, which is where the 600 KB comes from.
    const std::size_t size = random() % 40000;
    std::string content(size, '\0');
    // Every third file (i = 0, 3, ..., 27, ten in all) draws from eight text characters and
    // deflates well; the other twenty hold random bytes that stay near their own size.
    if (i % 3 == 0) {
      for (std::size_t j = 0; j < size; ++j) content[j] = "abc def\n"[random() % 8];
    } else {
      for (char& byte : content) byte = static_cast<char>(random());
    }
    // i % 4 and i % 3 spread the files over twelve folders: file 7 lands in d3/sub1/f7.bin, and
    // file 1 is d1/sub1/f1.bin, which the list test looks for.
    dir.WriteFile(root + "/d" + std::to_string(i % 4) + "/sub" + std::to_string(i % 3) + "/f" +
                      std::to_string(i) + ".bin",
                  content);
  }
  // An entry with no data at all, which still has to come back after splitting and joining.
  dir.WriteFile(root + "/empty.txt", "");
}

class CliSpan : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRandomTree(dir_, "src");
    // Every set is written into this folder and nothing else goes there, so every file below it is
    // one volume.
    fs::create_directories(dir_ / "set");
  }
  // Comparing this whole map before and after a command shows whether any volume changed, appeared
  // or vanished.
  std::map<std::string, std::string> Volumes() const { return FilesBelow(dir_ / "set"); }
  test::TempDir dir_;
};

TEST_F(CliSpan, AddWithSplitWritesASetThatOtherArchiversAcceptAndJoin) {
  const std::string set = dir_ / "set/out.zip";
  const CliRun add =
      Cli("add " + Quoted(set) + " --split 150000 -C " + Quoted(dir_ / "src") + " -r '*'", dir_);
  ASSERT_EQ(add.status, 0) << add.err;
  const auto volumes = Volumes();
  ASSERT_GE(volumes.size(), 3u);  // .z01, .z02 ... and out.zip
  int numbered = 0;
  // The map sorts by name, and '0' sorts before 'i', so the numbered volumes come in order and
  // out.zip comes last.
  for (const auto& [name, content] : volumes) {
    EXPECT_LE(content.size(), 150000u) << name;
    if (name != "out.zip") {
      // numbered counts from 0, so the name is zero-padded below ten: 0 gives out.z01, 8 gives
      // out.z09 and 9 gives out.z10.
      EXPECT_EQ(name,
                "out.z" + std::string(numbered < 9 ? "0" : "") + std::to_string(numbered + 1));
      ++numbered;
    }
  }

  const auto tree = FilesBelow(dir_ / "src");
  // 7zz is handed the last volume and must find the numbered ones beside it.
  const test::CommandResult tested = RunCommand("7zz t " + Quoted(set));
  EXPECT_EQ(tested.status, 0) << tested.output;
  const test::CommandResult extracted =
      RunCommand("7zz x -y -o" + Quoted(dir_ / "by7zz") + " " + Quoted(set));
  EXPECT_EQ(extracted.status, 0) << extracted.output;
  EXPECT_EQ(FilesBelow(dir_ / "by7zz"), tree);

  // zip -s 0 rewrites the set as a single unsplit archive, and unzip then checks that result.
  const test::CommandResult joined =
      RunCommand("zip -s 0 " + Quoted(set) + " --out " + Quoted(dir_ / "joined.zip"));
  EXPECT_EQ(joined.status, 0) << joined.output;
  const test::CommandResult unzipped = RunCommand("unzip -t " + Quoted(dir_ / "joined.zip"));
  EXPECT_EQ(unzipped.status, 0) << unzipped.output;

  // Our own commands read the set too.
  const CliRun list = Cli("list " + Quoted(set), dir_);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("d1/sub1/f1.bin"), std::string::npos);
  const CliRun test_run = Cli("test " + Quoted(set), dir_);
  EXPECT_EQ(test_run.status, 0) << test_run.err;
  const CliRun x = Cli("x " + Quoted(set) + " -C " + Quoted(dir_ / "ours"), dir_);
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(FilesBelow(dir_ / "ours"), tree);
}

TEST_F(CliSpan, SetsOfInfoZipExtractByteForByte) {
  // Zipping "." from inside src stores names relative to it; -s 64k caps each volume at 65536
  // bytes.
  const test::CommandResult made =
      RunCommand("cd " + Quoted(dir_ / "src") + " && zip -q -r -s 64k " +
                 Quoted(dir_ / "set/izip.zip") + " .");
  ASSERT_EQ(made.status, 0) << made.output;
  // About 600 KB of mostly random data at 64 KiB per volume needs far more than five volumes.
  ASSERT_GE(Volumes().size(), 5u);
  const CliRun test_run = Cli("test " + Quoted(dir_ / "set/izip.zip"), dir_);
  EXPECT_EQ(test_run.status, 0) << test_run.err;
  const CliRun x = Cli("x " + Quoted(dir_ / "set/izip.zip") + " -C " + Quoted(dir_ / "out"), dir_);
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(FilesBelow(dir_ / "out"), FilesBelow(dir_ / "src"));

  // The window's extract command, beside the archive.
  const CliRun extract = Cli("extract " + Quoted(dir_ / "set/izip.zip"), dir_);
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(test::ReadFile(dir_ / "set/d1/sub1/f1.bin"),
            test::ReadFile(dir_ / "src/d1/sub1/f1.bin"));
}

TEST_F(CliSpan, AddingToASetFailsAndLeavesEveryVolume) {
  const std::string set = dir_ / "set/out.zip";
  ASSERT_EQ(
      Cli("add " + Quoted(set) + " --split 150000 -C " + Quoted(dir_ / "src") + " -r '*'", dir_)
          .status,
      0);
  const auto before = Volumes();
  dir_.WriteFile("new.txt", "new");
  // A plain add with no --split; the set must refuse it with status 1 and leave every volume byte
  // for byte as it was.
  const CliRun again = Cli("add " + Quoted(set) + " -C " + Quoted(dir_.Path()) + " new.txt", dir_);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "kovlin-cli: Cannot update an existing spanned disk set\n");
  EXPECT_EQ(Volumes(), before);
}

TEST_F(CliSpan, SplitOnAnExistingArchiveIsRefusedAndChangesNothing) {
  const std::string archive = dir_ / "set/plain.zip";
  ASSERT_EQ(Cli("add " + Quoted(archive) + " -C " + Quoted(dir_ / "src") + " -r '*'", dir_).status,
            0);
  const std::string before = test::ReadFile(archive);
  dir_.WriteFile("new.txt", "new");
  const CliRun split = Cli(
      "add " + Quoted(archive) + " --split 150000 -C " + Quoted(dir_.Path()) + " new.txt", dir_);
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.err,
            "kovlin-cli: --split writes a new set, and \"" + archive + "\" already exists\n");
  EXPECT_TRUE(test::ReadFile(archive) == before);
  // The refusal comes before a first volume is even started.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "set/plain.z01"));
}

TEST_F(CliSpan, ASplitSizeBelow64KiBIsRefused) {
  // 65535 is one byte below the limit; rfind at position 0 checks that err begins with the
  // message.
  for (const char* size : {"1", "21", "65535"}) {
    SCOPED_TRACE(size);
    const CliRun add = Cli("add " + Quoted(dir_ / "set/out.zip") + " --split " + size + " -C " +
                               Quoted(dir_ / "src") + " -r '*'",
                           dir_);
    EXPECT_EQ(add.status, 2);
    EXPECT_EQ(
        add.err.rfind("kovlin-cli: --split needs at least 65536 bytes (64 KiB) per volume\n", 0),
        0u)
        << add.err;
    // A refused size writes nothing, so the next pass of the loop also starts from an empty
    // folder.
    EXPECT_TRUE(Volumes().empty());
  }
  // Exactly 65536 is the smallest size accepted.
  const CliRun add = Cli("add " + Quoted(dir_ / "set/out.zip") + " --split 65536 -C " +
                             Quoted(dir_ / "src") + " -r '*'",
                         dir_);
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_GE(Volumes().size(), 5u);
  EXPECT_EQ(RunCommand("7zz t " + Quoted(dir_ / "set/out.zip")).status, 0);
}

// The third volume cannot take its name (a folder holds it): the save fails and takes away the
// volumes it wrote, so that the same command succeeds once the way is clear.
TEST_F(CliSpan, AFailedSplitSaveLeavesNoVolumeBehind) {
  // A non-empty folder named like the third volume makes the rename onto that name fail.
  fs::create_directories(dir_ / "set/out.z03/blocker");
  const std::string command = "add " + Quoted(dir_ / "set/out.zip") + " --split 150000 -C " +
                              Quoted(dir_ / "src") + " -r '*'";
  const CliRun failed = Cli(command, dir_);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("Cannot rename"), std::string::npos) << failed.err;
  // Only the blocking folder is left: out.z01 and out.z02 are gone, and out.zip was never written.
  EXPECT_EQ(test::FolderListing(dir_ / "set"), (std::vector<std::string>{"out.z03"}));

  // With the way clear, the unchanged command must now succeed.
  fs::remove_all(dir_ / "set/out.z03");
  const CliRun again = Cli(command, dir_);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(RunCommand("7zz t " + Quoted(dir_ / "set/out.zip")).status, 0);
}

}  // namespace
}  // namespace kovlin
