// kovlin-cli x finishes extracted files (mode, time, name) on a second thread: the tree it makes
// is the one it makes on one thread and the one GNU tar makes from the same archive, whatever
// follows the files in it (hard links to the file just written, a second entry of one name, the
// folder entry after its files, links).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

// argv: ARCHIVE. Files with modes and times, then entries that depend on them.
constexpr char kMakeTar[] = R"(
import io, sys, tarfile
def add(tar, name, kind=tarfile.REGTYPE, data=b'', mode=0o644, mtime=1000000, link=''):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.mtime, info.linkname = kind, mode, mtime, link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    tar.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
with tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT) as tar:
    for i in range(60):
        add(tar, 'd/f%d' % i, data=b'content %d' % i, mode=0o640 if i % 2 else 0o755,
            mtime=1000000 + i)
    add(tar, 'd/hard', tarfile.LNKTYPE, link='d/f59')
    add(tar, 'd/f10', data=b'again', mode=0o600, mtime=1200000)
    add(tar, 'd', tarfile.DIRTYPE, mode=0o750, mtime=1400000000)
    for i in range(60):
        add(tar, 'e/sub/g%d' % i, data=b'g' * i, mtime=1100000 + i)
    add(tar, 'e/link', tarfile.SYMTYPE, link='sub/g1')
    add(tar, 'e/sub/g2', tarfile.LNKTYPE, link='e/sub/g3')
    add(tar, 'e/sub/g5', data=b'five again', mtime=1300000)
    add(tar, 'e/sub/g6', tarfile.SYMTYPE, link='g7')
    add(tar, 'e/sub/g6', data=b'six again', mtime=1300001)
)";

// The folders the archive holds no entry for: each extraction makes them with its own time.
const std::set<std::string> kFoldersMadeOnTheWay = {"e", "e/sub"};

// Every path below the folder with what a user would look at: kind, permission bits, time (of
// what the archive gives one), content or link target; and how many names a file has.
std::map<std::string, std::string> Describe(const std::string& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
    struct stat info {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0) << name;
    std::string text = std::to_string(info.st_mode & 07777) + " " + std::to_string(info.st_mtime);
    if (S_ISLNK(info.st_mode)) {
      text = "link " + std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISDIR(info.st_mode)) {
      text = kFoldersMadeOnTheWay.count(name) != 0
                 ? "folder " + std::to_string(info.st_mode & 07777)
                 : "folder " + text;
    } else {
      text = "file " + text + " " + test::ReadFile(entry.path().string());
      if (info.st_nlink > 1) text += " links " + std::to_string(info.st_nlink);
    }
    found[name] = text;
  }
  return found;
}

bool SameFile(const std::string& one, const std::string& two) {
  struct stat a {
  }, b{};
  return ::lstat(one.c_str(), &a) == 0 && ::lstat(two.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
         a.st_dev == b.st_dev;
}

TEST(CliExtractOrder, OneThreadTwoThreadsAndGnuTarMakeTheSameTree) {
  test::TempDir dir;
  const std::string archive = dir / "order.tar";
  const test::CommandResult made = test::RunPython(kMakeTar, {archive});
  ASSERT_EQ(made.status, 0) << made.output;

  const std::string gnu = dir.MakeFolder("gnu");
  const test::CommandResult peer =
      test::RunCommand("tar -xf " + Quoted(archive) + " -C " + Quoted(gnu));
  ASSERT_EQ(peer.status, 0) << peer.output;
  const std::map<std::string, std::string> expected = Describe(gnu);
  ASSERT_EQ(expected.at("d/f10").substr(0, 9), "file 384 ");  // the second d/f10, 0600

  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    const std::string out = dir.MakeFolder(std::string("out") + threads);
    const CliRun run =
        Cli("x " + Quoted(archive) + " -C " + Quoted(out) + " --threads " + threads, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Describe(out), expected);
    EXPECT_TRUE(SameFile(out + "/d/hard", out + "/d/f59"));
    EXPECT_TRUE(SameFile(out + "/e/sub/g2", out + "/e/sub/g3"));
  }
}

TEST(CliExtractOrder, AFileThatCannotTakeItsNameFailsTheRunAndTheOthersStay) {
  // The name is longer than a folder entry may be: the content is written, the name fails.
  test::TempDir dir;
  const std::string archive = dir / "long.zip";
  const test::CommandResult made = test::RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(80):\n"
      "        z.writestr('n' * 300 if i == 40 else 'f%d' % i, 'c%d' % i)\n",
      {archive});
  ASSERT_EQ(made.status, 0) << made.output;
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    const std::string out = dir.MakeFolder(std::string("out") + threads);
    const CliRun run =
        Cli("x " + Quoted(archive) + " -C " + Quoted(out) + " --threads " + threads, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string(300, 'n') + ": Cannot create file"), std::string::npos)
        << run.err;
    const std::map<std::string, std::string> files = test::FilesBelow(out);
    EXPECT_EQ(files.size(), 79u);
    EXPECT_EQ(files.at("f79"), "c79");
  }
}

}  // namespace
}  // namespace kovlin
