// Files back as they went in, between kovlin-cli and the other archivers: permission bits,
// symbolic links and modification times to the second, with the archive made in one time zone
// and read in another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;
using test::RunCommand;

// Odd seconds: a time that went through the DOS fields alone would come back a second off, and
// three hours off from Istanbul.
constexpr std::int64_t kFileTime = 1'700'000'001;
constexpr std::int64_t kLinkTime = 1'650'000'003;

void SetTime(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct stat StatusOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

std::string LinkTargetAt(const std::string& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? std::string("(no link)") : std::string(buffer, static_cast<size_t>(length));
}

// src/ with a script (0755), a key (0600), a link to the script and a link to a folder.
void WriteSource(const test::TempDir& dir) {
  dir.WriteFile("src/script.sh", "#!/bin/sh\necho hi\n");
  dir.WriteFile("src/key.pem", "secret");
  dir.WriteFile("src/sub/data.txt", "data");
  ASSERT_EQ(::chmod((dir / "src/script.sh").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "src/key.pem").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("script.sh", (dir / "src/link").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir / "src/folder-link").c_str()), 0);
  for (const char* name : {"script.sh", "key.pem", "sub/data.txt"})
    SetTime(dir / ("src/" + std::string(name)), kFileTime);
  SetTime(dir / "src/link", kLinkTime);
  SetTime(dir / "src/folder-link", kLinkTime);
}

// What every reader must give back of WriteSource's tree, below the folder.
void ExpectRestored(const std::string& folder, const std::string& who, bool link_times = true) {
  SCOPED_TRACE(who);
  EXPECT_EQ(StatusOf(folder + "/script.sh").st_mode & 07777, 0755u);
  EXPECT_EQ(StatusOf(folder + "/key.pem").st_mode & 07777, 0600u);
  for (const char* name : {"script.sh", "key.pem", "sub/data.txt"}) {
    EXPECT_EQ(StatusOf(folder + "/" + name).st_mtim.tv_sec, kFileTime) << name;
  }
  EXPECT_TRUE(S_ISLNK(StatusOf(folder + "/link").st_mode));
  EXPECT_EQ(LinkTargetAt(folder + "/link"), "script.sh");
  EXPECT_TRUE(S_ISLNK(StatusOf(folder + "/folder-link").st_mode));
  EXPECT_EQ(LinkTargetAt(folder + "/folder-link"), "sub");
  if (link_times) EXPECT_EQ(StatusOf(folder + "/link").st_mtim.tv_sec, kLinkTime);
}

class CliUnixMetadataTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(CliUnixMetadataTest, InfoZipArchivesFromAnotherTimeZoneExtractWithModesLinksAndTimes) {
  WriteSource(dir_);
  const test::CommandResult made =
      RunCommand("cd " + Quoted(dir_ / "src") +
                 " && TZ=Europe/Istanbul zip -qry ../infozip.zip script.sh key.pem link "
                 "folder-link sub");
  ASSERT_EQ(made.status, 0) << made.output;

  const test::ScopedEnv utc("TZ", "UTC");
  const CliRun run = Cli("x infozip.zip -C out", dir_, dir_.Path());
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectRestored(dir_ / "out", "kovlin-cli x");
  EXPECT_EQ(test::ReadFile(dir_ / "out/link"), "#!/bin/sh\necho hi\n");
}

TEST_F(CliUnixMetadataTest, OurArchivesExtractThroughThePeersWithModesLinksAndTimes) {
  WriteSource(dir_);
  {
    const test::ScopedEnv utc("TZ", "UTC");
    const CliRun run = Cli("add ours.zip -C src -r --symlinks '*'", dir_, dir_.Path());
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // unzip in another time zone, bsdtar and 7zz.
  struct Peer {
    const char* name;
    std::string command;
  } peers[] = {
      {"unzip", "mkdir unzip && cd unzip && TZ=Europe/Istanbul unzip -q ../ours.zip"},
      {"bsdtar", "mkdir bsdtar && cd bsdtar && TZ=Asia/Tokyo bsdtar -xf ../ours.zip"},
      {"7zz", "mkdir 7zz && cd 7zz && TZ=America/New_York 7zz x -snl -bd ../ours.zip >/dev/null"},
  };
  for (const Peer& peer : peers) {
    const test::CommandResult result =
        RunCommand("cd " + Quoted(dir_.Path()) + " && " + peer.command);
    ASSERT_EQ(result.status, 0) << peer.name << ": " << result.output;
    // Only bsdtar of the three gives links their times.
    ExpectRestored(dir_ / peer.name, peer.name, std::string(peer.name) == "bsdtar");
  }

  // Python reads the same modes, and the exact time from the extended timestamp.
  const test::CommandResult python = test::RunPython(
      "import struct, sys, zipfile\n"
      "for info in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "    extra, when = info.extra, None\n"
      "    while len(extra) >= 4:\n"
      "        tag, size = struct.unpack('<HH', extra[:4])\n"
      "        if tag == 0x5455 and extra[4] & 1: when = struct.unpack('<I', extra[5:9])[0]\n"
      "        extra = extra[4 + size:]\n"
      "    print(info.filename, info.create_system, oct(info.external_attr >> 16), when)\n",
      {dir_ / "ours.zip"});
  ASSERT_EQ(python.status, 0) << python.output;
  EXPECT_EQ(python.output, "folder-link 3 0o120777 " + std::to_string(kLinkTime) +
                               "\nkey.pem 3 0o100600 " + std::to_string(kFileTime) +
                               "\nlink 3 0o120777 " + std::to_string(kLinkTime) +
                               "\nscript.sh 3 0o100755 " + std::to_string(kFileTime) +
                               "\nsub/data.txt 3 0o100644 " + std::to_string(kFileTime) + "\n");
}

TEST_F(CliUnixMetadataTest, ListShowsTheModesLinksAndTimesExtractionGives) {
  WriteSource(dir_);
  ASSERT_EQ(::chmod((dir_ / "src/key.pem").c_str(), 04710), 0);
  const test::CommandResult made = RunCommand(
      "cd " + Quoted(dir_ / "src") + " && TZ=Europe/Istanbul zip -qry ../infozip.zip key.pem link");
  ASSERT_EQ(made.status, 0) << made.output;
  // A DOS-only entry shows its type alone.
  ASSERT_EQ(
      RunCommand("cd " + Quoted(dir_ / "src") + " && zip -qk ../infozip.zip script.sh").status, 0);

  const test::ScopedEnv utc("TZ", "UTC");
  const CliRun run = Cli("list infozip.zip", dir_, dir_.Path());
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = test::Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // unpacked, packed, method, mode, date and time (UTC, to the second), CRC-32, name
  EXPECT_EQ(lines[0].substr(36), "-rws--x--- 2023-11-14 22:13:21 5ca2e8e5 key.pem");
  EXPECT_EQ(lines[1].substr(36), "lrwxrwxrwx 2022-04-15 05:20:03 4d68acc7 link -> script.sh");
  EXPECT_EQ(lines[2].substr(36, 11), "-          ");
  EXPECT_EQ(lines[2].substr(lines[2].size() - 10), " SCRIPT.SH");
}

TEST_F(CliUnixMetadataTest, TheZipCommandStoresLinksAsLinksWhenAsked) {
  WriteSource(dir_);
  const CliRun run = Cli("zip --symlinks src", dir_, dir_.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  const test::CommandResult result =
      RunCommand("cd " + Quoted(dir_.Path()) + " && mkdir u && cd u && unzip -q ../src.zip");
  ASSERT_EQ(result.status, 0) << result.output;
  ExpectRestored(dir_ / "u", "unzip", false);
}

TEST_F(CliUnixMetadataTest, LinksAreFollowedUnlessAskedOtherwise) {
  WriteSource(dir_);
  const CliRun run = Cli("add followed.zip -C src -r '*'", dir_, dir_.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  const test::CommandResult result =
      RunCommand("cd " + Quoted(dir_.Path()) + " && mkdir u && cd u && unzip -q ../followed.zip");
  ASSERT_EQ(result.status, 0) << result.output;
  // The link to the script is its copy; the one to a folder is passed by, as before.
  EXPECT_TRUE(S_ISREG(StatusOf(dir_ / "u/link").st_mode));
  EXPECT_EQ(test::ReadFile(dir_ / "u/link"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(StatusOf(dir_ / "u/link").st_mode & 07777, 0755u);
  EXPECT_FALSE(PathExists(dir_ / "u/folder-link"));
}

TEST_F(CliUnixMetadataTest, NoEntryIsWrittenThroughALinkTheArchiveMade) {
  dir_.WriteFile("outside/passwd", "precious");
  // Python writes what no honest archiver would: links out of the target, then entries
  // through them.
  const test::CommandResult made = test::RunPython(
      "import sys, zipfile\n"
      "def link(z, name, target):\n"
      "    info = zipfile.ZipInfo(name)\n"
      "    info.create_system = 3\n"
      "    info.external_attr = 0o120777 << 16\n"
      "    z.writestr(info, target)\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    link(z, 'up', '../../outside')\n"
      "    z.writestr('up/passwd', 'gotcha')\n"
      "    link(z, 'abs', sys.argv[2])\n"
      "    z.writestr('abs/passwd', 'gotcha')\n"
      "    link(z, 'dots', '../..')\n"
      "    z.writestr('dots/outside/passwd', 'gotcha')\n"
      "    z.writestr('fine.txt', 'fine')\n",
      {dir_ / "hostile.zip", dir_ / "outside"});
  ASSERT_EQ(made.status, 0) << made.output;
  const CliRun run = Cli("x hostile.zip -C target/inner", dir_, dir_.Path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(test::Lines(run.err).size(), 3u) << run.err;
  EXPECT_EQ(test::ReadFile(dir_ / "outside/passwd"), "precious");
  EXPECT_EQ(test::FolderListing(dir_ / "outside"), std::vector<std::string>{"passwd"});
  EXPECT_EQ(test::ReadFile(dir_ / "target/inner/fine.txt"), "fine");
  EXPECT_EQ(LinkTargetAt(dir_ / "target/inner/up"), "../../outside");
}

}  // namespace
}  // namespace kovlin
