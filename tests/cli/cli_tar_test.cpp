// kovlin-cli on .tar files: add with recursion, list, test and x, with the kind taken from the
// extension or, for any other name, from the content.
#include <gtest/gtest.h>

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

TEST_F(CliTarTest, ATarUnderAnotherNameIsKnownByItsContentAndDamageFailsTheTest) {
  const std::string archive = dir_ / "yedek.dat";
  ASSERT_EQ(test::RunCommand("tar --format=gnu -cf " + Quoted(archive) + " -C " +
                             Quoted(dir_ / "src") + " kök.txt alt")
                .status,
            0);
  CliRun run = Cli("list " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("kök.txt"), std::string::npos) << run.out;

  // The second header's name changes: its checksum fails.
  std::string bytes = test::ReadFile(archive);
  bytes[1024 + 5] ^= 0x20;
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  run = Cli("test " + Quoted(archive), dir_);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err, "");
}

}  // namespace
}  // namespace kovlin
