// kovlin-cli on a disk that fills up: a save and an extraction fail with the engine's error and
// leave the old archive and the files already there as they were, with no temporary behind. The
// message gives the system's reason and the file, once: a full disk ends an extraction at the
// entry that found it, instead of failing every entry after it the same way.
//
// The small disk is a tmpfs of 1 MiB where this process may mount one (as root), and always a
// file size limit (RLIMIT_FSIZE) of 1 MiB, under which a write past it fails with EFBIG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::FilesBelow;
using test::Quoted;
using test::StartCli;
using test::TempDir;
using test::WaitCli;

constexpr rlim_t kSmall = 1 << 20;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

// The folder where the disk runs full, and how the program is held to it.
class SmallDisk {
 public:
  enum class Kind { kTmpfs, kFileSizeLimit };

  SmallDisk(const TempDir& dir, Kind kind) : kind_(kind), folder_(dir.MakeFolder("small")) {
    if (kind_ == Kind::kTmpfs) {
      const std::string options = "size=" + std::to_string(kSmall);
      mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  // Whether the disk is there: a tmpfs needs the right to mount one.
  bool Ready() const { return kind_ == Kind::kFileSizeLimit || mounted_; }
  const std::string& Folder() const { return folder_; }
  std::string operator/(const std::string& relative) const { return folder_ + "/" + relative; }

  // Runs kovlin-cli under the disk's limit; returns its exit status.
  // Standard error goes to err_file when one is given.
  int Run(const std::vector<std::string>& arguments, const std::string& folder,
          const std::string& err_file = "") const {
    const bool limit = kind_ == Kind::kFileSizeLimit;
    return WaitCli(StartCli(arguments, folder, [limit, &err_file] {
      if (!err_file.empty()) {
        const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
      }
      if (!limit) return;
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
      const rlimit size{kSmall, kSmall};
      ::setrlimit(RLIMIT_FSIZE, &size);
    }));
  }

 private:
  Kind kind_;
  std::string folder_;
  bool mounted_ = false;
};

const char* NameOf(SmallDisk::Kind kind) {
  return kind == SmallDisk::Kind::kTmpfs ? "tmpfs" : "file size limit";
}

class FullDiskTest : public ::testing::TestWithParam<SmallDisk::Kind> {
 protected:
  TempDir dir_;
};

TEST_P(FullDiskTest, ASaveThatFillsTheDiskKeepsTheOldArchive) {
  SmallDisk disk(dir_, GetParam());
  if (!disk.Ready()) GTEST_SKIP() << "no right to mount a tmpfs here";
  dir_.WriteFile("src/old.bin", RandomBytes(300000, 1));
  dir_.WriteFile("src/big.bin", RandomBytes(900000, 2));
  dir_.WriteFile("src/small.txt", "fits");
  struct Format {
    const char* archive;
    const char* check;  // a peer's test of the whole archive
  };
  for (const Format& format : {Format{"a.zip", "unzip -tqq"}, Format{"a.tar", "tar -tf"}}) {
    SCOPED_TRACE(format.archive);
    const std::string archive = disk / format.archive;
    const CliRun made =
        Cli("add " + Quoted(archive) + " -C " + Quoted(dir_ / "src") + " old.bin", dir_);
    ASSERT_EQ(made.status, 0) << made.err;
    const auto before = FilesBelow(disk.Folder());

    // The new archive needs the old entry and the new one: more than the disk holds.
    EXPECT_EQ(disk.Run({"add", archive, "-C", dir_ / "src", "big.bin"}, dir_.Path()), 1)
        << NameOf(GetParam());
    EXPECT_EQ(FilesBelow(disk.Folder()), before) << NameOf(GetParam());
    EXPECT_EQ(test::RunCommand(std::string(format.check) + " " + Quoted(archive)).status, 0);

    // The failure left the program and the archive fit for the next command.
    EXPECT_EQ(disk.Run({"add", archive, "-C", dir_ / "src", "small.txt"}, dir_.Path()), 0);
    const CliRun listed = Cli("list " + Quoted(archive), dir_);
    EXPECT_NE(listed.out.find("old.bin"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("small.txt"), std::string::npos) << listed.out;
    EXPECT_EQ(test::RunCommand(std::string(format.check) + " " + Quoted(archive)).status, 0);
    ASSERT_TRUE(std::filesystem::remove(archive));
  }
}

TEST_P(FullDiskTest, AnExtractionThatFillsTheDiskKeepsTheFilesThere) {
  SmallDisk disk(dir_, GetParam());
  if (!disk.Ready()) GTEST_SKIP() << "no right to mount a tmpfs here";
  dir_.WriteFile("src/a.txt", "small and new");
  dir_.WriteFile("src/big.bin", RandomBytes(1200000, 3));
  const std::string archive = dir_ / "a.zip";
  const CliRun made =
      Cli("add " + Quoted(archive) + " -C " + Quoted(dir_ / "src") + " a.txt big.bin", dir_);
  ASSERT_EQ(made.status, 0) << made.err;
  dir_.WriteFile("small/out/big.bin", "the old big file");
  const auto before = FilesBelow(disk.Folder());

  EXPECT_EQ(disk.Run({"x", archive, "-C", disk / "out"}, dir_.Path()), 1) << NameOf(GetParam());
  auto after = FilesBelow(disk.Folder());
  // The small entry may have been written; the one that did not fit left what stood there.
  EXPECT_EQ(after.at("out/big.bin"), "the old big file");
  after.erase("out/a.txt");
  EXPECT_EQ(after, before) << NameOf(GetParam());
}

// A set that cannot be finished is of no use: every volume goes, and nothing under the
// archive's name stops the next try.
TEST_P(FullDiskTest, AFailedSplitSaveRemovesEveryVolumeItMade) {
  SmallDisk disk(dir_, GetParam());
  if (!disk.Ready()) GTEST_SKIP() << "no right to mount a tmpfs here";
  dir_.WriteFile("src/big.bin", RandomBytes(2500000, 4));
  dir_.WriteFile("src/small.txt", "fits");
  const std::string archive = disk / "set.zip";
  // On the small disk many volumes are finished before it runs full; under the file size
  // limit only a volume larger than the limit fails.
  const std::string split = GetParam() == SmallDisk::Kind::kTmpfs ? "65536" : "2000000";
  EXPECT_EQ(
      disk.Run({"add", archive, "--split", split, "-C", dir_ / "src", "big.bin"}, dir_.Path()), 1)
      << NameOf(GetParam());
  EXPECT_TRUE(FilesBelow(disk.Folder()).empty()) << NameOf(GetParam());

  EXPECT_EQ(disk.Run({"add", archive, "--split", "2000000", "-C", dir_ / "src", "small.txt"},
                     dir_.Path()),
            0);
  EXPECT_EQ(test::RunCommand("unzip -tqq " + Quoted(archive)).status, 0);
}

// The swap folder ($TMPDIR) runs full while an entry is compressed: the failure names the swap
// folder and the system's reason, not the source file, which reads well, and leaves nothing
// in the folder.
TEST_P(FullDiskTest, AFullSwapFolderIsToldAsSuch) {
  SmallDisk disk(dir_, GetParam());
  if (!disk.Ready()) GTEST_SKIP() << "no right to mount a tmpfs here";
  // More than the 8 MiB an entry keeps in memory, and more than the disk holds.
  dir_.WriteFile("src/mid.bin", RandomBytes(12 << 20, 5));
  const test::ScopedEnv swap("TMPDIR", disk.Folder().c_str());
  const std::string err = dir_ / "err.txt";
  const bool limit = GetParam() == SmallDisk::Kind::kFileSizeLimit;
  const int status = WaitCli(StartCli(
      {"add", dir_ / "out.zip", "-C", dir_ / "src", "mid.bin"}, dir_.Path(), [&err, limit] {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        if (!limit) return;
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{kSmall, kSmall};
        ::setrlimit(RLIMIT_FSIZE, &size);
      }));
  EXPECT_EQ(status, 1);
  const std::string reason = std::strerror(limit ? EFBIG : ENOSPC);
  EXPECT_EQ(test::ReadFile(err), "kovlin-cli: mid.bin: Cannot write the swap file in \"" +
                                     disk.Folder() + "\": " + reason + "\n");
  EXPECT_TRUE(FilesBelow(disk.Folder()).empty());
}

// Runs kovlin-cli under the disk's limit with its standard error kept; answers the status.
int RunKeepingErrors(const SmallDisk& disk, const std::vector<std::string>& arguments,
                     const TempDir& dir, std::string& err) {
  const std::string err_file = dir / "err.txt";
  const int status = disk.Run(arguments, dir.Path(), err_file);
  err = test::ReadFile(err_file);
  return status;
}

TEST_P(FullDiskTest, AFullDiskIsToldOnceWithItsCauseAndFile) {
  SmallDisk disk(dir_, GetParam());
  if (!disk.Ready()) GTEST_SKIP() << "no right to mount a tmpfs here";
  const bool tmpfs = GetParam() == SmallDisk::Kind::kTmpfs;
  const std::string reason = std::strerror(tmpfs ? ENOSPC : EFBIG);
  // Four entries that do not fit together; under the file size limit, each alone does not.
  const std::size_t size = tmpfs ? 400000 : 1200000;
  for (int i = 0; i < 4; ++i) {
    dir_.WriteFile("src/part" + std::to_string(i) + ".bin", RandomBytes(size, 10 + i));
  }
  const std::string archive = dir_ / "parts.zip";
  ASSERT_EQ(Cli("add " + Quoted(archive) + " -C " + Quoted(dir_ / "src") + " '*.bin'", dir_).status,
            0);

  std::string err;
  EXPECT_EQ(RunKeepingErrors(disk, {"x", archive, "-C", disk / "out"}, dir_, err), 1);
  const std::vector<std::string> lines = test::Lines(err);
  if (tmpfs) {
    // The extraction ends at the entry that found the disk full: one line, which names it.
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_EQ(lines[0].rfind("kovlin-cli: Cannot write \"" + disk / "out/part", 0), 0u) << err;
  } else {
    // A file too large is that file's failure alone: one line per file, each naming its own.
    ASSERT_EQ(lines.size(), 4u) << err;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "part" + std::to_string(i) + ".bin";
      EXPECT_EQ(lines[static_cast<std::size_t>(i)].rfind("kovlin-cli: " + name + ": Cannot", 0), 0u)
          << err;
      EXPECT_NE(lines[static_cast<std::size_t>(i)].find(disk / "out/" + name), std::string::npos)
          << err;
    }
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.substr(line.size() - reason.size()), reason) << err;
  }
  // No failed entry stands under its name.
  if (std::filesystem::exists(disk / "out")) {
    for (const auto& [name, content] : FilesBelow(disk / "out")) {
      EXPECT_EQ(content, test::ReadFile(dir_ / ("src/" + name))) << name;
    }
  }

  // A save that does not fit names the archive and the reason, once.
  std::filesystem::remove_all(disk / "out");
  const std::string target = disk / "new.zip";
  EXPECT_EQ(RunKeepingErrors(disk, {"add", target, "-C", dir_ / "src", "*.bin"}, dir_, err), 1);
  EXPECT_EQ(err, "kovlin-cli: Cannot write \"" + target + "\": " + reason + "\n");
  EXPECT_TRUE(FilesBelow(disk.Folder()).empty());
}

INSTANTIATE_TEST_SUITE_P(SmallDisks, FullDiskTest,
                         ::testing::Values(SmallDisk::Kind::kTmpfs,
                                           SmallDisk::Kind::kFileSizeLimit),
                         [](const auto& info) {
                           return info.param == SmallDisk::Kind::kTmpfs ? "Tmpfs" : "FileSizeLimit";
                         });

}  // namespace
}  // namespace kovlin
