// Zipping a folder or a file again, as a user at a shell does after changing some files: the
// archive beside it is brought up to date (changed files replaced, new ones added, every other
// entry kept byte for byte), an unchanged folder leaves the archive file untouched, and the
// success text comes only when nothing failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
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

constexpr char kFolderZipped[] = "Klasör Ziplendi.\n";
constexpr char kFileZipped[] = "Dosya Ziplendi.\n";

// A fixed time at an even second (2021-03-04 05:06:08 UTC), so that no test depends on when it
// runs or how fast: a DOS time holds it exactly.
constexpr std::time_t kThen = 1614834368;

void SetTime(const std::string& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// argv: ARCHIVE PART. Prints each entry's name and a digest of its bytes as they stand in the
// file: with PART "record" its local header, data and data descriptor (from its offset to the
// next record), with "data" its compressed data alone.
constexpr char kRawEntries[] = R"(
import hashlib, struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
data = open(sys.argv[1], "rb").read()
infos = sorted(z.infolist(), key=lambda i: i.header_offset)
ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
for info, end in zip(infos, ends):
    start = info.header_offset
    if sys.argv[2] == "data":
        name_length, extra_length = struct.unpack_from("<HH", data, start + 26)
        start += 30 + name_length + extra_length
        end = start + info.compress_size
    print(info.filename + "\t" + hashlib.sha256(data[start:end]).hexdigest())
)";

// The entries of the archive in their order, each with the digest of its bytes: its whole
// record, or its compressed data alone.
std::vector<std::pair<std::string, std::string>> RawEntries(const std::string& archive,
                                                            const std::string& part = "record") {
  const test::CommandResult run = test::RunPython(kRawEntries, {archive, part});
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& line : test::Lines(run.output)) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return entries;
}

std::string Unzipped(const std::string& archive, const std::string& name) {
  const test::CommandResult run = test::RunCommand("unzip -p " + Quoted(archive) + " " + name);
  EXPECT_EQ(run.status, 0) << run.output;
  return run.output;
}

class CliRezipTest : public ::testing::Test {
 protected:
  // Writes the file below the test's folder with the fixed time (plus the offset).
  void Write(const std::string& relative, const std::string& content, std::time_t later = 0) {
    SetTime(dir_.WriteFile(relative, content), kThen + later);
  }

  void ExpectZipped(const std::string& path, const char* text) {
    const CliRun run = Cli("zip " + Quoted(path), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, text);
    EXPECT_EQ(run.err, "");
  }

  void ExpectTestedClean(const std::string& archive) {
    const test::CommandResult tested = test::RunCommand("unzip -tq " + Quoted(archive));
    EXPECT_EQ(tested.status, 0) << tested.output;
  }

  test::TempDir dir_;
};

TEST_F(CliRezipTest, AChangedFileReplacesItsEntryAloneAndTheOthersKeepTheirBytes) {
  Write("proj/a.txt", "alpha");
  Write("proj/sub/b.txt", std::string(3000, 'b'));
  Write("proj/c.txt", "charlie");
  Write("proj/d.txt", "delta");
  const std::string archive = dir_ / "proj.zip";
  ExpectZipped(dir_ / "proj", kFolderZipped);
  const auto before = RawEntries(archive);
  ASSERT_EQ(before.size(), 4u);

  // One file grows; one keeps its size but is newer; one keeps its size and gets an older time
  // (put back from elsewhere): a time that differs either way is a change.
  Write("proj/a.txt", "alpha, longer now");
  Write("proj/c.txt", "CHARLIE", 3600);
  Write("proj/d.txt", "DELTA", -3600);
  ExpectZipped(dir_ / "proj", kFolderZipped);

  const auto after = RawEntries(archive);
  ASSERT_EQ(after.size(), 4u);
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].first, before[i].first);  // the entries keep their order
    if (after[i].first == "sub/b.txt") {
      EXPECT_EQ(after[i].second, before[i].second) << "the unchanged entry was rewritten";
    } else {
      EXPECT_NE(after[i].second, before[i].second) << after[i].first << " was not replaced";
    }
  }
  EXPECT_EQ(Unzipped(archive, "a.txt"), "alpha, longer now");
  EXPECT_EQ(Unzipped(archive, "c.txt"), "CHARLIE");
  EXPECT_EQ(Unzipped(archive, "d.txt"), "DELTA");
  EXPECT_EQ(Unzipped(archive, "sub/b.txt"), std::string(3000, 'b'));
  ExpectTestedClean(archive);
}

TEST_F(CliRezipTest, ANewFileAddsThatFileAlone) {
  Write("proj/a.txt", "alpha");
  Write("proj/sub/b.txt", std::string(3000, 'b'));
  const std::string archive = dir_ / "proj.zip";
  ExpectZipped(dir_ / "proj", kFolderZipped);
  const auto before = RawEntries(archive);

  Write("proj/sub/new.txt", "new");
  ExpectZipped(dir_ / "proj", kFolderZipped);
  auto after = RawEntries(archive);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back().first, "sub/new.txt");
  after.pop_back();
  EXPECT_EQ(after, before);
  EXPECT_EQ(Unzipped(archive, "sub/new.txt"), "new");
  ExpectTestedClean(archive);
}

// Nothing changed, so nothing is written: the same bytes, the same file (its inode and time).
TEST_F(CliRezipTest, AnUnchangedFolderOrFileLeavesTheArchiveFileUntouched) {
  Write("proj/a.txt", "alpha");
  Write("proj/sub/b.txt", std::string(3000, 'b'));
  struct Case {
    std::string path;
    std::string archive;
    const char* text;
  } cases[] = {
      {dir_ / "proj", dir_ / "proj.zip", kFolderZipped},
      {dir_ / "proj/a.txt", dir_ / "proj/a.txt.zip", kFileZipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ExpectZipped(c.path, c.text);
    SetTime(c.archive, kThen - 86400);
    struct stat first {};
    ASSERT_EQ(::stat(c.archive.c_str(), &first), 0);
    const std::string bytes = test::ReadFile(c.archive);

    ExpectZipped(c.path, c.text);
    struct stat second {};
    ASSERT_EQ(::stat(c.archive.c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, first.st_ino);
    EXPECT_EQ(second.st_mtim.tv_sec, kThen - 86400);
    EXPECT_TRUE(test::ReadFile(c.archive) == bytes) << "the archive changed";
  }
}

// With --symlinks an entry holds the link itself: a link is compared by its own time and
// target, and one that leads nowhere is as good as any other.
TEST_F(CliRezipTest, LinksStoredAsLinksAreComparedAsThemselves) {
  Write("proj/a.txt", "alpha");
  const auto link = [this](const std::string& target, const std::string& relative) {
    const std::string path = dir_ / relative;
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    const timespec times[2] = {{kThen, 0}, {kThen, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  link("a.txt", "proj/good");
  link("nowhere", "proj/dangling");
  const std::string archive = dir_ / "proj.zip";
  const auto zip = [&] {
    const CliRun run = Cli("zip --symlinks " + Quoted(dir_ / "proj"), dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kFolderZipped);
    EXPECT_EQ(run.err, "");
  };
  zip();
  const std::string bytes = test::ReadFile(archive);
  zip();
  EXPECT_TRUE(test::ReadFile(archive) == bytes) << "an unchanged link was stored again";

  const auto before = RawEntries(archive);
  link("somewhere else", "proj/dangling");
  zip();
  const auto after = RawEntries(archive);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].first, before[i].first);
    EXPECT_EQ(after[i].second != before[i].second, after[i].first == "dangling") << after[i].first;
  }
  EXPECT_EQ(Unzipped(archive, "dangling"), "somewhere else");
  EXPECT_EQ(Unzipped(archive, "good"), "a.txt");
}

TEST_F(CliRezipTest, AChangedFileReplacesTheEntryOfItsOwnArchive) {
  Write("d/report.txt", "first draft");
  const std::string archive = dir_ / "d/report.txt.zip";
  ExpectZipped(dir_ / "d/report.txt", kFileZipped);

  Write("d/report.txt", "second draft, longer");
  ExpectZipped(dir_ / "d/report.txt", kFileZipped);
  EXPECT_EQ(RawEntries(archive).size(), 1u);
  EXPECT_EQ(Unzipped(archive, "report.txt"), "second draft, longer");
  ExpectTestedClean(archive);
}

// An archive Info-ZIP's zip wrote is updated the same way: the changed file's entry replaced,
// the others keep their data, and unzip accepts the result.
TEST_F(CliRezipTest, AnArchiveInfoZipWroteIsUpdated) {
  Write("proj/a.txt", "alpha");
  Write("proj/sub/b.txt", std::string(3000, 'b'));
  const std::string archive = dir_ / "proj.zip";
  const test::CommandResult made =
      test::RunCommand("cd " + Quoted(dir_ / "proj") + " && zip -qrD ../proj.zip a.txt sub");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_EQ(RawEntries(archive).size(), 2u);

  // Unchanged: Info-ZIP's entry times are the files' times, so nothing is written.
  const std::string bytes = test::ReadFile(archive);
  ExpectZipped(dir_ / "proj", kFolderZipped);
  EXPECT_TRUE(test::ReadFile(archive) == bytes) << "the archive changed";

  const auto before = RawEntries(archive, "data");
  Write("proj/a.txt", "alpha, changed");
  ExpectZipped(dir_ / "proj", kFolderZipped);
  const auto after = RawEntries(archive, "data");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].first, "a.txt");
  EXPECT_NE(after[0].second, before[0].second);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(Unzipped(archive, "a.txt"), "alpha, changed");
  EXPECT_EQ(Unzipped(archive, "sub/b.txt"), std::string(3000, 'b'));
  ExpectTestedClean(archive);
}

// Stored names are looked up with their letters' case folded: a file whose name differs from
// an entry's in case alone is not that entry's file. It fails as a duplicate, its content goes
// under no other name, and the command ends without its success text.
TEST_F(CliRezipTest, ANameThatDiffersFromAnEntryInCaseAloneFailsTheCommand) {
  Write("proj/notes.txt", "lower-case notes");
  Write("proj/other.txt", "other");
  const std::string archive = dir_ / "proj.zip";
  ExpectZipped(dir_ / "proj", kFolderZipped);
  const std::string bytes = test::ReadFile(archive);

  ASSERT_EQ(::rename((dir_ / "proj/notes.txt").c_str(), (dir_ / "proj/Notes.txt").c_str()), 0);
  Write("proj/Notes.txt", "Upper-case notes, longer");
  CliRun run = Cli("zip " + Quoted(dir_ / "proj"), dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kovlin-cli: Notes.txt: Cannot insert file - duplicates stored name\n");
  EXPECT_TRUE(test::ReadFile(archive) == bytes) << "the archive changed";

  // Two such files in a new folder: one goes in under its own name, the other fails.
  Write("pair/x.txt", "small x");
  Write("pair/X.txt", "capital X, longer");
  run = Cli("zip " + Quoted(dir_ / "pair"), dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const auto entries = RawEntries(dir_ / "pair.zip");
  ASSERT_EQ(entries.size(), 1u);
  const std::string stored = entries[0].first;
  const std::string other = stored == "x.txt" ? "X.txt" : "x.txt";
  EXPECT_EQ(Unzipped(dir_ / "pair.zip", stored), test::ReadFile(dir_ / ("pair/" + stored)));
  EXPECT_EQ(run.err, "kovlin-cli: " + other + ": Cannot insert file - duplicates stored name\n");
}

}  // namespace
}  // namespace kovlin
