// Extracting entries to disk through the archive base: what lands where, with which time and
// attributes, and what a failure, an abort or a planted link leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "archive/errors.h"
#include "archive/extract_target_file.h"
#include "archive/utils/date_time.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"

namespace kovlin {
namespace {

using test::BuildZip;
using test::Entry;
using test::RawEntry;
using test::ReadFile;
using test::SampleText;
using test::TempDir;

using Failure = std::tuple<std::string, TAbErrorClass, int>;

// Everything below the folder, links and hidden files included, by relative path; folders end
// with "/", links with "@".
std::set<std::string> Tree(const std::string& folder) {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
    if (entry.is_symlink()) {
      name += "@";
    } else if (entry.is_directory()) {
      name += "/";
    }
    found.insert(name);
  }
  return found;
}

std::int64_t SampleUnixTime() {
  return *UnixTimeOfLocal(CivilTimeOfDos(test::kSampleDosDate, test::kSampleDosTime));
}

struct Extraction {
  test::LoadedZip zip;
  std::vector<Failure> failures;

  Extraction(std::vector<RawEntry> entries, const std::string& folder)
      : zip(test::LoadZip(BuildZip(entries))) {
    zip.archive->SetBaseDirectory(folder);
    zip.archive->SetExtractOptions({eoCreateDirs, eoRestorePath});
    zip.archive->OnProcessItemFailure = [this](TAbArchive*, TAbArchiveItem* item, TAbProcessType,
                                               TAbErrorClass error_class, int code) {
      failures.emplace_back(item->StoredName(), error_class, code);
    };
  }
  void Run() { zip.archive->ExtractFiles("*.*"); }
};

TEST(ExtractZipItemToFile, PlacesFilesAndFoldersWithTheirTimesAndAttributes) {
  TempDir dir;
  RawEntry read_only = Entry("b.txt", "read only");
  read_only.external_attributes = 0x21;
  std::vector<RawEntry> entries = {
      test::FolderEntry("empty/"),
      Entry("docs/sub/a.txt", SampleText(70000), 8),
      read_only,
      Entry("nothing.txt", ""),
      test::FolderEntry("deep/er/"),
  };
  // A folder entry reads nothing from the archive, so its local header does not matter.
  std::vector<std::uint8_t> bytes = BuildZip(entries);
  bytes[entries[4].local_offset] = 'X';
  test::LoadedZip zip = test::LoadZip(bytes);
  zip.archive->SetBaseDirectory(dir.Path());
  zip.archive->SetExtractOptions({eoCreateDirs, eoRestorePath});
  int failures = 0;
  zip.archive->OnProcessItemFailure = [&](TAbArchive*, TAbArchiveItem*, TAbProcessType,
                                          TAbErrorClass, int) { ++failures; };
  zip.archive->ExtractFiles("*.*");

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Tree(dir.Path()),
            (std::set<std::string>{"b.txt", "deep/", "deep/er/", "docs/", "docs/sub/",
                                   "docs/sub/a.txt", "empty/", "nothing.txt"}));
  EXPECT_EQ(ReadFile(dir / "docs/sub/a.txt"), SampleText(70000));
  EXPECT_EQ(ReadFile(dir / "nothing.txt"), "");
  for (const char* name : {"docs/sub/a.txt", "b.txt", "nothing.txt", "empty", "deep/er"}) {
    EXPECT_EQ(FileStatusOf(dir / name)->modified, SampleUnixTime()) << name;
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir / "b.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  ASSERT_EQ(::stat((dir / "nothing.txt").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

TEST(ExtractZipItemToFile, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
  TempDir dir;
  const std::string outside = dir.MakeFolder("outside");
  const std::string target = dir.MakeFolder("target");
  dir.WriteFile("outside/precious.txt", "precious");
  ASSERT_EQ(::symlink((outside + "/precious.txt").c_str(), (target + "/a.txt").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/new.txt").c_str(), (target + "/b.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (target + "/c.txt").c_str()), 0);
  Extraction run({Entry("a.txt", "from a"), Entry("b.txt", "from b", 8), Entry("c.txt", "c")},
                 target);
  run.Run();

  EXPECT_TRUE(run.failures.empty());
  EXPECT_EQ(Tree(target), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(ReadFile(target + "/a.txt"), "from a");
  EXPECT_EQ(ReadFile(target + "/b.txt"), "from b");
  EXPECT_EQ(Tree(outside), (std::set<std::string>{"precious.txt"}));
  EXPECT_EQ(ReadFile(outside + "/precious.txt"), "precious");
}

TEST(ExtractZipItemToFile, AWrongPasswordLeavesNothingBehind) {
  TempDir dir;
  RawEntry secret = Entry("secret.txt", SampleText(1000), 8);
  test::Encrypt(secret, "right");
  Extraction run({secret}, dir.Path());
  run.zip.archive->SetPassword("wrong");
  run.Run();
  EXPECT_EQ(run.failures, (std::vector<Failure>{{"secret.txt", ecRizozoza, AbInvalidPassword}}));
  EXPECT_TRUE(Tree(dir.Path()).empty());
}

TEST(ExtractZipItemToFile, AFailedEntryLeavesNoPartialFileAndKeepsWhatStoodThere) {
  TempDir dir;
  dir.WriteFile("old.txt", "the old content");
  std::vector<RawEntry> entries = {Entry("old.txt", SampleText(200000), 8),
                                   Entry("new.txt", SampleText(200000), 8)};
  for (RawEntry& entry : entries) {
    entry.data.resize(entry.data.size() / 2);  // the decoder runs out of data half-way
    entry.central.compressed = entry.local.compressed =
        static_cast<std::uint32_t>(entry.data.size());
  }
  Extraction run(entries, dir.Path());
  run.Run();
  ASSERT_EQ(run.failures.size(), 2u);
  EXPECT_EQ(Tree(dir.Path()), std::set<std::string>{"old.txt"});
  EXPECT_EQ(ReadFile(dir / "old.txt"), "the old content");
}

TEST(ExtractZipItemToFile, ACrcMismatchReportedToTheHandlerLeavesNoFile) {
  TempDir dir;
  RawEntry entry = Entry("a.txt", "content", 8);
  entry.central.crc ^= 0x100;
  entry.local.crc = entry.central.crc;  // both records declare the wrong CRC-32
  Extraction run({entry}, dir.Path());
  run.Run();
  EXPECT_EQ(run.failures, (std::vector<Failure>{{"a.txt", ecRizozoza, AbBadCrc}}));
  EXPECT_TRUE(Tree(dir.Path()).empty());

  // Asked to, the extraction keeps what was decoded aside, stamped as the entry.
  TempDir kept;
  Extraction salvage({entry}, kept.Path());
  salvage.zip.archive->SetExtractOptions({eoCreateDirs, eoRestorePath, eoKeepBroken});
  salvage.Run();
  EXPECT_EQ(salvage.failures, run.failures);
  EXPECT_EQ(Tree(kept.Path()), std::set<std::string>{"a.txt.broken"});
  EXPECT_EQ(ReadFile(kept / "a.txt.broken"), "content");
  EXPECT_EQ(FileStatusOf(kept / "a.txt.broken")->modified, SampleUnixTime());
}

TEST(ExtractZipItemToFile, ACrcMismatchNeverReplacesWhatStoodThere) {
  // The file that stood at the target may be the good copy; where nothing stood, nothing
  // lands either: a damaged file could not be told from a good one later.
  TempDir dir;
  dir.WriteFile("kept.txt", "the good copy");
  ASSERT_EQ(::symlink("nowhere", (dir / "link.txt").c_str()), 0);
  std::vector<RawEntry> entries = {Entry("kept.txt", "damaged", 8), Entry("link.txt", "damaged"),
                                   Entry("new.txt", "damaged", 8)};
  // Both records of each declare the wrong CRC-32.
  for (RawEntry& entry : entries) entry.local.crc = entry.central.crc ^= 0x100;
  Extraction run(entries, dir.Path());
  run.Run();
  EXPECT_EQ(run.failures, (std::vector<Failure>{{"kept.txt", ecRizozoza, AbBadCrc},
                                                {"link.txt", ecRizozoza, AbBadCrc},
                                                {"new.txt", ecRizozoza, AbBadCrc}}));
  EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"kept.txt", "link.txt@"}));
  EXPECT_EQ(ReadFile(dir / "kept.txt"), "the good copy");
}

TEST(ExtractZipItemToFile, AReplacedFileKeepsItsModeAndOwner) {
  TempDir dir;
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  struct Case {
    const char* name;
    int old_mode;  // -1: nothing stands there
    std::uint32_t attributes;
    mode_t expected;
  };
  const Case cases[] = {
      {"private.txt", 0600, 0x20, 0600},
      {"tool.sh", 0750, 0x20, 0750},
      {"locked.txt", 0444, 0x20, 0644},  // the entry is not read-only: the owner may write
      {"now-read-only.txt", 0640, 0x21, 0440},
      {"setuid.bin", 04755, 0x20, 0755},  // never handed on to new content
      {"new.txt", -1, 0x20, 0666 & ~umask_now},
  };
  std::vector<RawEntry> entries;
  for (const Case& c : cases) {
    if (c.old_mode >= 0) {
      dir.WriteFile(c.name, "old");
      ASSERT_EQ(::chmod((dir / c.name).c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    entries.push_back(Entry(c.name, "new"));
    entries.back().external_attributes = c.attributes;
  }
  // Only root can give a file to someone else; anyone else's replaced files are their own.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir / "private.txt").c_str(), 65534, 65534), 0);
  }

  Extraction run(entries, dir.Path());
  run.Run();
  EXPECT_TRUE(run.failures.empty());
  for (const Case& c : cases) {
    struct stat info {};
    ASSERT_EQ(::stat((dir / c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected) << c.name;
    EXPECT_EQ(ReadFile(dir / c.name), "new") << c.name;
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir / "private.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, root ? 65534u : ::geteuid());
  EXPECT_EQ(info.st_gid, root ? 65534u : ::getegid());
}

TEST(ExtractZipItemToFile, FolderTimesAreSetAfterTheEntriesWrittenIntoThem) {
  // Each entry written into a folder moves its time: the folders' own times wait for the end.
  TempDir dir;
  Extraction run(
      {test::FolderEntry("docs/"), test::FolderEntry("docs/deep/"), Entry("docs/a.txt", "a"),
       Entry("docs/deep/b.txt", SampleText(5000), 8), Entry("docs/c.txt", "c")},
      dir.Path());
  run.Run();
  EXPECT_TRUE(run.failures.empty());
  for (const char* name : {"docs", "docs/deep", "docs/a.txt", "docs/deep/b.txt"}) {
    EXPECT_EQ(FileStatusOf(dir / name)->modified, SampleUnixTime()) << name;
  }

  // One item on its own is stamped at once.
  TempDir single;
  Extraction one({test::FolderEntry("only/")}, single.Path());
  one.zip.archive->ExtractOne(0, "");
  EXPECT_EQ(FileStatusOf(single / "only")->modified, SampleUnixTime());
}

TEST(ExtractZipItemToFile, AnAbortRemovesThePartialFileAndInvalidatesTheArchive) {
  TempDir dir;
  Extraction run({Entry("big1.bin", SampleText(1 << 20)), Entry("big2.bin", SampleText(1000))},
                 dir.Path());
  TAbZipArchive& archive = *run.zip.archive;
  archive.OnArchiveItemProgress = [](TAbArchive*, TAbArchiveItem*, std::uint8_t progress,
                                     bool& abort) { abort = progress >= 50; };
  EXPECT_THROW(run.Run(), EAbNoArchive);
  EXPECT_EQ(archive.Status(), statInvalid);
  EXPECT_EQ(run.failures, (std::vector<Failure>{{"big1.bin", ecRizozoza, AbUserAbort}}));
  EXPECT_TRUE(Tree(dir.Path()).empty());
}

TEST(ExtractZipItemToFile, AFolderAtTheTargetIsAFailureToCreateTheFile) {
  TempDir dir;
  dir.MakeFolder("a.txt/inside");
  Extraction run({Entry("a.txt", "content")}, dir.Path());
  run.Run();
  EXPECT_EQ(run.failures, (std::vector<Failure>{{"a.txt", ecFileCreateError, 0}}));
  EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"a.txt/", "a.txt/inside/"}));
}

// While an entry is written its file has no name in the folder where the system allows it
// (O_TMPFILE), so a process that dies meanwhile leaves nothing there; the commit names it.
TEST(ExtractTargetFile, TheFileHasNoNameUntilItsCommit) {
  TempDir dir;
  {
    ExtractTargetFile file(dir / "a.txt");
    file.WriteBuffer("content", 7);
    if (!file.TemporaryName().empty()) GTEST_SKIP() << "no unnamed files on this file system";
    EXPECT_TRUE(test::FolderListing(dir.Path()).empty());
    file.Commit();
  }
  EXPECT_EQ(test::FolderListing(dir.Path()), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadFile(dir / "a.txt"), "content");
  {
    ExtractTargetFile dropped(dir / "b.txt");
    dropped.WriteBuffer("never committed", 15);
  }
  EXPECT_EQ(test::FolderListing(dir.Path()), std::vector<std::string>{"a.txt"});
}

// A caller that found nothing at the target spares the file a second look; what appears there
// before the commit all the same (a link to a file outside, a dangling link, a file) is
// replaced, never written through.
TEST(ExtractTargetFile, WhatAppearsAfterTheLookIsReplacedNotFollowed) {
  TempDir dir;
  const std::string outside = dir.MakeFolder("outside");
  const std::string target = dir.MakeFolder("target");
  dir.WriteFile("outside/precious.txt", "precious");
  const struct {
    const char* name;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"link",
       [&](const std::string& at) {
         ASSERT_EQ(::symlink((outside + "/precious.txt").c_str(), at.c_str()), 0);
       }},
      {"dangling",
       [&](const std::string& at) {
         ASSERT_EQ(::symlink((outside + "/new.txt").c_str(), at.c_str()), 0);
       }},
      {"file", [&](const std::string&) { dir.WriteFile("target/file", "old"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at = target + "/" + c.name;
    ExtractTargetFile file(at, /*known_absent=*/true);
    file.WriteBuffer("new", 3);
    c.plant(at);
    file.Commit();
    struct stat info {};
    ASSERT_EQ(::lstat(at.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFile(at), "new");
  }
  EXPECT_EQ(Tree(target), (std::set<std::string>{"dangling", "file", "link"}));
  EXPECT_EQ(Tree(outside), (std::set<std::string>{"precious.txt"}));
  EXPECT_EQ(ReadFile(outside + "/precious.txt"), "precious");
}

// Decoders ask the file where they stand; the answer is kept without asking the system, and must
// stay the system's own through writes, seeks and copies done inside the kernel.
TEST(ExtractTargetFile, KnowsWhereItStandsThroughWritesSeeksAndCopies) {
  TempDir dir;
  const std::string source_path = dir.WriteFile("source.bin", "12345");
  {
    ExtractTargetFile file(dir / "a.txt");
    EXPECT_EQ(file.Position(), 0);
    file.WriteBuffer("content", 7);
    EXPECT_EQ(file.Position(), 7);
    EXPECT_EQ(file.Seek(2, soBeginning), 2);
    file.WriteBuffer("X", 1);
    EXPECT_EQ(file.Position(), 3);
    EXPECT_EQ(file.Seek(0, soEnd), 7);
    FileStream source(source_path, FileMode::kOpenRead);
    EXPECT_EQ(file.CopyFrom(source, 5), 5);
    EXPECT_EQ(file.Position(), 12);
    file.WriteBuffer("!", 1);
    EXPECT_EQ(file.Position(), 13);
    file.Commit();
  }
  EXPECT_EQ(ReadFile(dir / "a.txt"), "coXtent12345!");
}

}  // namespace
}  // namespace kovlin
