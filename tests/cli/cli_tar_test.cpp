// kovlin-cli on .tar files: add with recursion, list, test and x, with the kind taken from the
// extension or, for any other name, from the content.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

using Files = std::map<std::string, std::string>;

class CliTarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, content] : files_) dir_.WriteFile("src/" + name, content);
  }
  test::TempDir dir_;
  const Files files_ = {{"kök.txt", "kök"},
                        {"alt/Документ.txt", std::string(1500, 'd')},
                        {"alt/derin/" + std::string(110, 'u') + ".bin", std::string(512, '\1')}};
};

TEST_F(CliTarTest, AddListTestAndExtractATar) {
  const std::string archive = dir_ / "out.tar";
  CliRun run = Cli("add " + Quoted(archive) + " -r '*'", dir_, dir_ / "src");
  ASSERT_EQ(run.status, 0) << run.err;

  const auto peer = test::RunCommand("tar -tf " + Quoted(archive));
  ASSERT_EQ(peer.status, 0) << peer.output;
  for (const auto& [name, content] : files_) EXPECT_NE(peer.output.find(name), std::string::npos);

  run = Cli("list " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::Lines(run.out).size(), files_.size());
  EXPECT_NE(run.out.find("alt/Документ.txt"), std::string::npos) << run.out;

  run = Cli("test " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;

  dir_.MakeFolder("out");
  run = Cli("x " + Quoted(archive) + " -C " + Quoted(dir_ / "out"), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::FilesBelow(dir_ / "out"), files_);
}

TEST_F(CliTarTest, ATarUnderAnotherNameIsKnownByItsContent) {
  const std::string archive = dir_ / "yedek.dat";
  ASSERT_EQ(test::RunCommand("tar --format=gnu -cf " + Quoted(archive) + " -C " +
                             Quoted(dir_ / "src") + " kök.txt alt")
                .status,
            0);
  CliRun run = Cli("list " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("kök.txt"), std::string::npos) << run.out;
}

// One flipped byte in a header: every command fails and says where, as GNU tar and bsdtar do;
// what stands before the damage is listed and extracted, and nothing is added over it.
TEST_F(CliTarTest, AFlippedHeaderByteFailsListTestExtractAndAdd) {
  for (const char* suffix : {".tar", ".tgz"}) {
    const std::string archive = dir_ / (std::string("damaged") + suffix);
    const std::string tar = dir_ / "plain.tar";
    ASSERT_EQ(test::RunCommand("tar --format=gnu -cf " + Quoted(tar) + " -C " +
                               Quoted(dir_ / "src") + " kök.txt alt/Документ.txt")
                  .status,
              0);
    // The second header (after kök.txt's header and data block) loses a bit of its name.
    std::string bytes = test::ReadFile(tar);
    bytes[1024 + 2] ^= 0x01;
    std::ofstream(tar, std::ios::binary | std::ios::trunc) << bytes;
    if (std::string(suffix) == ".tgz") {
      ASSERT_EQ(test::RunCommand("gzip -c " + Quoted(tar) + " > " + Quoted(archive)).status, 0);
    } else {
      std::filesystem::rename(tar, archive);
    }
    const std::string peer = test::RunCommand("tar -tf " + Quoted(archive)).output;
    ASSERT_NE(peer.find("Skipping to next header"), std::string::npos) << peer;

    CliRun run = Cli("list " + Quoted(archive), dir_);
    EXPECT_NE(run.status, 0) << suffix;
    EXPECT_NE(run.out.find("kök.txt"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Документ"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("fails its checksum"), std::string::npos) << run.err;

    run = Cli("test " + Quoted(archive), dir_);
    EXPECT_NE(run.status, 0) << suffix;
    EXPECT_NE(run.err.find("fails its checksum"), std::string::npos) << run.err;

    const std::string out = dir_ / (std::string("out") + suffix);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir_);
    EXPECT_NE(run.status, 0) << suffix;
    EXPECT_NE(run.err.find("fails its checksum"), std::string::npos) << run.err;
    EXPECT_EQ(test::FilesBelow(out), (Files{{"kök.txt", "kök"}}));

    const std::string before = test::ReadFile(archive);
    run = Cli("add " + Quoted(archive) + " kök.txt", dir_, dir_ / "src");
    EXPECT_NE(run.status, 0) << suffix;
    EXPECT_EQ(test::ReadFile(archive), before) << suffix;
  }
}

// Sparse files as GNU tar stores them in each of its layouts come back at their real size, under
// their real name, with the holes left unallocated.
TEST_F(CliTarTest, SparseFilesOfEveryGnuLayoutExpandWithHoles) {
  const std::string sparse = dir_.MakeFolder("sparse");
  // Data at the start, in the middle and at the very end; one ending in a hole; one all hole;
  // one with so many regions that the old GNU header needs extension blocks; a long name.
  const std::string long_name = std::string(120, 'u') + ".img";
  const std::string script =
      "cd " + Quoted(sparse) +
      " && truncate -s 6M ends.img && printf head | dd of=ends.img conv=notrunc status=none"
      " && printf middle | dd of=ends.img bs=1 seek=3000000 conv=notrunc status=none"
      " && printf tail | dd of=ends.img bs=1 seek=6291452 conv=notrunc status=none"
      " && truncate -s 1M hole-end.img && printf data | dd of=hole-end.img conv=notrunc "
      "status=none && truncate -s 2M empty.img"
      " && truncate -s 4M many.img && for i in $(seq 0 40); do printf x$i | dd of=many.img bs=1 "
      "seek=$((i*65536+100)) conv=notrunc status=none; done"
      " && cp --sparse=always ends.img " + long_name;
  ASSERT_EQ(test::RunCommand(script).status, 0);
  const Files expected = test::FilesBelow(sparse);
  ASSERT_EQ(expected.at("ends.img").size(), 6u << 20);

  struct Layout {
    const char* name;
    const char* options;
  };
  const Layout layouts[] = {{"gnu", "--format=gnu"},
                            {"pax 0.0", "--format=pax --sparse-version=0.0"},
                            {"pax 0.1", "--format=pax --sparse-version=0.1"},
                            {"pax 1.0", "--format=pax --sparse-version=1.0"}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string archive = dir_ / (std::string("sparse ") + layout.name + ".tar");
    ASSERT_EQ(test::RunCommand(std::string("tar --sparse ") + layout.options + " -cf " +
                               Quoted(archive) + " -C " + Quoted(sparse) + " .")
                  .status,
              0);
    // Far smaller than the files: the holes are not stored.
    ASSERT_LT(test::ReadFile(archive).size(), 1000000u);

    CliRun run = Cli("list " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("     6291456 "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("GNUSparseFile"), std::string::npos) << run.out;
    run = Cli("test " + Quoted(archive), dir_);
    EXPECT_EQ(run.status, 0) << run.err;

    const std::string out = dir_ / (std::string("out ") + layout.name);
    run = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::FilesBelow(out), expected);
    for (const char* name : {"ends.img", "hole-end.img", "empty.img", "many.img"}) {
      struct stat info {};
      ASSERT_EQ(::stat((out + "/" + name).c_str(), &info), 0);
      EXPECT_LT(info.st_blocks * 512, info.st_size / 2) << name << " has no holes";
    }
  }
}

}  // namespace
}  // namespace kovlin
