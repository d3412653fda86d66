// Updates of one archive by two processes at once: each update holds the archive's lock for its
// whole save, so the second starts from what the first one left and no writer's files are lost.
// Readers take no lock; --no-wait fails at once instead of waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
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

std::string Text(const std::string& word, std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += word + " " + std::to_string(i) + "\n";
  return text;
}

TEST(CliUpdateLock, TwoUpdatesAtOnceKeepBothWritersFiles) {
  test::TempDir dir;
  dir.WriteFile("base/start.txt", "the archive's first file\n");
  dir.WriteFile("one/first.txt", Text("birinci", 400000));
  dir.WriteFile("two/second.txt", Text("ikinci", 400000));
  const std::string archive = dir.MakeFolder("work") + "/a.zip";
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove(archive);
    ASSERT_EQ(
        Cli("add " + Quoted(archive) + " -C " + Quoted(dir / "base") + " start.txt", dir).status,
        0);
    const pid_t first =
        test::StartCli({"add", archive, "-C", dir / "one", "first.txt"}, dir.Path());
    const pid_t second =
        test::StartCli({"add", archive, "-C", dir / "two", "second.txt"}, dir.Path());
    EXPECT_EQ(test::WaitCli(first), 0);
    EXPECT_EQ(test::WaitCli(second), 0);
    const CliRun listed = Cli("list " + Quoted(archive), dir);
    ASSERT_EQ(listed.status, 0) << listed.err;
    for (const char* name : {"start.txt", "first.txt", "second.txt"}) {
      EXPECT_NE(listed.out.find(name), std::string::npos) << name << " is gone:\n" << listed.out;
    }
    EXPECT_EQ(test::RunCommand("unzip -tqq " + Quoted(archive)).status, 0);
    // Nothing but the archive stands in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "work")) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(entry.path().filename(), "a.zip");
      }
    }
  }
}

// Two processes that make the same new archive: each started from nothing, so the one that
// finishes second cannot keep the first one's files. It fails and says so; it never drops them
// silently.
TEST(CliUpdateLock, TwoNewArchivesOfOneNameNeverDropAWritersFilesSilently) {
  test::TempDir dir;
  dir.WriteFile("one/first.txt", Text("birinci", 400000));
  dir.WriteFile("two/second.txt", Text("ikinci", 400000));
  const std::string archive = dir.MakeFolder("work") + "/a.zip";
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove(archive);
    const pid_t first =
        test::StartCli({"add", archive, "-C", dir / "one", "first.txt"}, dir.Path());
    const pid_t second =
        test::StartCli({"add", archive, "-C", dir / "two", "second.txt"}, dir.Path());
    const int first_status = test::WaitCli(first);
    const int second_status = test::WaitCli(second);
    const CliRun listed = Cli("list " + Quoted(archive), dir);
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Each writer whose run succeeded finds its file in the archive.
    for (const auto& [status, name] :
         {std::pair{first_status, "first.txt"}, std::pair{second_status, "second.txt"}}) {
      if (status == 0) {
        EXPECT_NE(listed.out.find(name), std::string::npos) << name << " is gone";
      }
    }
    EXPECT_TRUE(first_status == 0 || second_status == 0);
    EXPECT_EQ(test::RunCommand("unzip -tqq " + Quoted(archive)).status, 0);
  }
}

TEST(CliUpdateLock, NoWaitRefusesAnArchiveBeingUpdatedAndReadersGoOn) {
  test::TempDir dir;
  dir.WriteFile("src/a.txt", "a\n");
  dir.WriteFile("src/b.txt", "b\n");
  const std::string archive = dir / "a.zip";
  ASSERT_EQ(Cli("add " + Quoted(archive) + " -C " + Quoted(dir / "src") + " a.txt", dir).status, 0);
  const std::string before = test::ReadFile(archive);

  // Another process's update holds the lock (as a save of ours holds it).
  const int held = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const CliRun refused =
      Cli("add " + Quoted(archive) + " --no-wait -C " + Quoted(dir / "src") + " b.txt", dir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kovlin-cli: Cannot update \"" + archive +
                             "\": the archive is being updated by another process\n");
  EXPECT_EQ(test::ReadFile(archive), before);
  // Readers are not held up.
  EXPECT_EQ(Cli("list " + Quoted(archive), dir).status, 0);
  EXPECT_EQ(Cli("test " + Quoted(archive), dir).status, 0);
  const CliRun extracted = Cli("x " + Quoted(archive) + " -C " + Quoted(dir / "out"), dir);
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(test::ReadFile(dir / "out/a.txt"), "a\n");

  // An update that waits goes on once the lock is given up, from the archive as it is then.
  const pid_t waiting = test::StartCli({"add", archive, "-C", dir / "src", "b.txt"}, dir.Path());
  ::close(held);
  EXPECT_EQ(test::WaitCli(waiting), 0);
  const CliRun listed = Cli("list " + Quoted(archive), dir);
  EXPECT_NE(listed.out.find("a.txt"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("b.txt"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace kovlin
