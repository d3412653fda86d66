// Tar archives, plain and compressed (gzip, bzip2, xz, zstd), exchanged with the real programs:
// what GNU tar (every format), bsdtar and Python's tarfile write, we extract byte for byte with
// folders, times and names; what we write, they list and extract the same; an archive GNU tar made
// survives our adding, freshening and deleting.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/name_charsets.h"
#include "components/unzipper.h"
#include "components/zipper.h"
#include "containers/tar_archive.h"
#include "platform/code_pages.h"
#include "platform/file_system.h"
#include "tests/interop/peers.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::FilesBelow;
using test::FoldersBelow;
using test::Quoted;
using test::RunCommand;

// An odd second: extraction must keep times to the second, not to DOS's two.
constexpr std::int64_t kSourceTime = 1615000001;

// Only regular files are collected, keyed like FilesBelow, so two trees compare to the second.
// Folder times are not checked.
std::map<std::string, std::int64_t> FileTimesBelow(const std::string& folder) {
  std::map<std::string, std::int64_t> times;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      times[std::filesystem::relative(entry.path(), folder).generic_string()] =
          FileStatusOf(entry.path().string())->modified;
    }
  }
  return times;
}

// A linear congruential step per byte with a fixed seed, so each seed gives the same bytes on
// every run. The char cast keeps bits 16 to 23 of the state.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// The tree-building helpers set source_ and long_path_, and the extract, compare and write helpers
// read them, so MakeTree or MakeTreeIn must run first. dir_ holds the shared tree and the outputs.
class TarInterop : public ::testing::Test {
 protected:
  // A tree of nested folders, Turkish and Cyrillic names, sizes on and off the block
  // boundary, and (unless short_names) a path over 100 bytes that ustar can still split.
  void MakeTree(bool short_names) { MakeTreeIn(dir_, short_names); }
  // Tests that loop over peers pass their own TempDir. source_ is still overwritten, so the
  // helpers in each pass use that pass's tree.
  void MakeTreeIn(const test::TempDir& dir, bool short_names) {
    source_ = dir.MakeFolder("source");
    dir.WriteFile("source/oku.txt", "merhaba\n");
    dir.WriteFile("source/boş.txt", "");
    // 1024 bytes is exactly two 512-byte tar blocks, while 1000, 70001 and 513 fall off a block
    // boundary.
    dir.WriteFile("source/çalışma/ĞÜŞİÖÇ ğüşıöç.bin", RandomBytes(1024, 1));
    dir.WriteFile("source/Документы/тест файл.txt", RandomBytes(1000, 2));
    dir.WriteFile("source/a/b/c/derin.bin", RandomBytes(70001, 3));
    dir.MakeFolder("source/boş klasör");
    if (!short_names) {
      // The folder is 5 + 60 + 1 + 50 = 116 bytes, and the last part '/dosya adı.txt' is 15 bytes
      // (ı takes two in UTF-8). The path runs past ustar's 100-byte name field, but the folder
      // still fits its 155-byte prefix.
      const std::string folder = "uzun/" + std::string(60, 'k') + "/" + std::string(50, 'l');
      dir.WriteFile("source/" + folder + "/dosya adı.txt", RandomBytes(513, 4));
      long_path_ = folder + "/dosya adı.txt";
    }
    // Every file and folder below source_ gets the same odd-second time, so extracted times can be
    // compared exactly.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source_)) {
      const utimbuf times{kSourceTime, kSourceTime};
      ASSERT_EQ(::utime(entry.path().c_str(), &times), 0);
    }
  }

  // Extracts through the unzipper, as kovlin-cli does (a compressed tar by its entries, each
  // as the one walk over its content lists it).
  void ExtractWithUnzipper(const std::string& archive, const std::string& target) {
    TAbUnZipper unzipper;
    // Inner tar handling makes a compressed tar open as the entries of the tar inside it.
    unzipper.SetInnerTarHandling(true);
    std::vector<std::string> failures;
    // A failing item is recorded by name and the extraction goes on; the list must be empty at the
    // end.
    unzipper.OnProcessItemFailure = [&](TAbBaseComponent*, TAbArchiveItem* item, TAbProcessType,
                                        TAbErrorClass,
                                        int) { failures.push_back(item->StoredName()); };
    // eoRestorePath keeps the folders of the stored names and eoCreateDirs creates them, so the
    // target can mirror source_.
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    unzipper.SetBaseDirectory(target);
    unzipper.OpenAndExtract(archive, "*");
    unzipper.SetFileName("");
    EXPECT_EQ(failures, std::vector<std::string>{});
  }

  void ExpectSameTree(const std::string& target) {
    // FoldersBelow lists empty folders too, so a lost "boş klasör" shows up here.
    EXPECT_EQ(FilesBelow(target), FilesBelow(source_));
    EXPECT_EQ(FoldersBelow(target), FoldersBelow(source_));
    EXPECT_EQ(FileTimesBelow(target), FileTimesBelow(source_));
  }

  // Our own .tar (or .tgz, .tbz) of the source tree, made as `kovlin-cli add out.tar -r '*'`
  // makes it.
  std::string WriteWithZipper(const std::string& name = "ours.tar") {
    const std::string archive = dir_ / name;
    TAbZipper zipper;
    zipper.SetInnerTarHandling(true);
    // soRecurse is added to the zipper's current options, so "*" also takes files in subfolders.
    zipper.SetStoreOptions(zipper.StoreOptions() + soRecurse);
    // Names are stored relative to source_, like the peers' "-C source ." archives.
    zipper.SetBaseDirectory(source_);
    zipper.SetFileName(archive);
    zipper.AddFiles("*", 0);
    zipper.Save();
    zipper.SetFileName("");
    return archive;
  }

  test::TempDir dir_;
  std::string source_;
  std::string long_path_;
};

// short_names marks formats that cannot hold long_path_, such as v7 with its 100-byte name field
// and no prefix.
struct Producer {
  const char* name;
  const char* command;  // %A: the archive, %S: the source folder
  bool short_names;
};

// Each key is 2 characters and every occurrence is replaced. For example, "tar -cf %A -C %S ."
// with the archive /t/p.tar becomes "tar -cf '/t/p.tar' -C '/t/source' .".
std::string Expand(std::string text, const std::string& archive, const std::string& source) {
  for (auto [key, value] :
       {std::pair<std::string, std::string>{"%A", Quoted(archive)}, {"%S", Quoted(source)}}) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 2, value);
  }
  return text;
}

TEST_F(TarInterop, ArchivesOfEveryPeerAndFormatExtractIdentically) {
  const std::vector<Producer> producers = {
      {"gnu", "tar --format=gnu -cf %A -C %S .", false},
      {"ustar", "tar --format=ustar -cf %A -C %S .", false},
      {"pax", "tar --format=pax -cf %A -C %S .", false},
      {"v7", "tar --format=v7 -cf %A -C %S .", true},
      {"bsdtar", "bsdtar -cf %A -C %S .", false},
      {"python",
       "python3 -c 'import sys, tarfile\n"
       "with tarfile.open(sys.argv[1], \"w\") as t: t.add(sys.argv[2], arcname=\"\")' %A %S",
       false},
  };
  for (const Producer& producer : producers) {
    SCOPED_TRACE(producer.name);
    // Each producer gets a fresh folder and tree, so nothing from one run reaches the next.
    test::TempDir dir;
    MakeTreeIn(dir, producer.short_names);
    const std::string archive = dir / "peer.tar";
    // The Python one-liner gets the two paths as sys.argv; arcname "" stores the entries relative
    // to the source, like tar's ".".
    const auto made = RunCommand(Expand(producer.command, archive, source_));
    ASSERT_EQ(made.status, 0) << made.output;
    // The target is created inside the same TempDir, beside source, so FilesBelow(source_) never
    // sees it.
    const std::string target = dir.MakeFolder("target");
    ExtractWithUnzipper(archive, target);
    ExpectSameTree(target);
  }
}

TEST_F(TarInterop, CompressedTarsOfEveryPeerExtractIdentically) {
  struct CompressedProducer {
    const char* name;
    const char* archive;
    const char* command;  // %A: the archive, %S: the source folder
  };
  // In the two joined cases, the tar is cut at byte 30000, which is not a multiple of 512 (58
  // blocks end at 29696). The reader must carry on across the second compressed stream to rebuild
  // a block split in two. tail -c +30001 starts at the next byte, so every byte is compressed
  // once.
  const std::vector<CompressedProducer> producers = {
      {"gnu -z", "peer.tar.gz", "tar -czf %A -C %S ."},
      {"gnu -j", "peer.tar.bz2", "tar -cjf %A -C %S ."},
      {"gnu -J", "peer.tar.xz", "tar -cJf %A -C %S ."},
      {"gnu --zstd", "peer.tar.zst", "tar --zstd -cf %A -C %S ."},
      {"bsdtar z", "peer.tgz", "bsdtar -czf %A -C %S ."},
      {"bsdtar j", "peer.tbz", "bsdtar -cjf %A -C %S ."},
      {"pigz", "peer.tgz", "tar -cf - -C %S . | pigz -c > %A"},
      {"python gz", "peer.tgz",
       "python3 -c 'import sys, tarfile\n"
       "with tarfile.open(sys.argv[1], \"w:gz\") as t: t.add(sys.argv[2], arcname=\"\")' %A %S"},
      {"python bz2", "peer.tar.bz2",
       "python3 -c 'import sys, tarfile\n"
       "with tarfile.open(sys.argv[1], \"w:bz2\") as t: t.add(sys.argv[2], arcname=\"\")' %A %S"},
      // One tar cut in two, each part compressed on its own and the results joined.
      {"two gzip members", "joined.tgz",
       "tar -cf - -C %S . > %A.tar && head -c 30000 %A.tar | gzip -c > %A && "
       "tail -c +30001 %A.tar | gzip -c >> %A"},
      {"two bzip2 streams", "joined.tbz",
       "tar -cf - -C %S . > %A.tar && head -c 30000 %A.tar | bzip2 -c > %A && "
       "tail -c +30001 %A.tar | bzip2 -c >> %A"},
  };
  for (const CompressedProducer& producer : producers) {
    SCOPED_TRACE(producer.name);
    test::TempDir dir;
    MakeTreeIn(dir, false);
    const std::string archive = dir / producer.archive;
    // A failed producer stops this test at once, since the rest has no archive to read.
    const auto made = RunCommand(Expand(producer.command, archive, source_));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string target = dir.MakeFolder("target");
    ExtractWithUnzipper(archive, target);
    ExpectSameTree(target);
  }
}

TEST_F(TarInterop, CompressedTarsWeWritePeersExtractIdentically) {
  MakeTree(false);
  // Each reader extracts into the folder substituted for %S.
  const std::vector<std::pair<const char*, std::string>> readers = {
      {"gnu tar", "tar -xf %A -C %S"},
      {"bsdtar", "bsdtar -xf %A -C %S"},
      {"python",
       "python3 -c 'import sys, tarfile\n"
       "with tarfile.open(sys.argv[1]) as t: t.extractall(sys.argv[2])' %A %S"},
  };
  // The tar goes into the compressor as it is written: each program checks what came out.
  const std::vector<std::pair<const char*, const char*>> kinds = {{"ours.tgz", "gzip -t "},
                                                                  {"ours.tbz", "bzip2 -t "},
                                                                  {"ours.txz", "xz -t "},
                                                                  {"ours.tzst", "zstd -q -t "}};
  for (const auto& [name, check] : kinds) {
    SCOPED_TRACE(name);
    // The file name's extension chooses the compression, so the same tree is written four times,
    // once per tool in kinds.
    const std::string archive = WriteWithZipper(name);
    // The compressor's own test mode must accept the stream before any reader tries it.
    const auto checked = RunCommand(check + Quoted(archive));
    EXPECT_EQ(checked.status, 0) << checked.output;
    for (const auto& [reader, command] : readers) {
      // Python's tarfile knows no Zstandard.
      if (std::string_view(reader) == "python" && std::string_view(name) == "ours.tzst") continue;
      SCOPED_TRACE(reader);
      // Each archive and reader pair gets its own folder under dir_, so the results never mix.
      const std::string target = dir_.MakeFolder(std::string(name) + " by " + reader);
      const auto extracted = RunCommand(Expand(command, archive, target));
      ASSERT_EQ(extracted.status, 0) << extracted.output;
      EXPECT_EQ(FilesBelow(target), FilesBelow(source_));
      EXPECT_EQ(FileTimesBelow(target), FileTimesBelow(source_));
    }
    const std::string target = dir_.MakeFolder(std::string(name) + " by us");
    // Our read-back compares contents only; the peers' results above also compare times.
    ExtractWithUnzipper(archive, target);
    EXPECT_EQ(FilesBelow(target), FilesBelow(source_));
  }
}

TEST_F(TarInterop, WhatWeWritePeersListAndExtractIdentically) {
  MakeTree(false);
  // The default name "ours.tar" gives a plain, uncompressed tar.
  const std::string archive = WriteWithZipper();

  const auto listed = RunCommand("tar -tvf " + Quoted(archive));
  ASSERT_EQ(listed.status, 0) << listed.output;
  // The long path must appear whole in GNU tar's listing, whether it was split into prefix and
  // name or written another way.
  EXPECT_NE(listed.output.find(long_path_), std::string::npos) << listed.output;
  // The Cyrillic path must list as UTF-8 under the C.UTF-8 locale that RunCommand sets.
  EXPECT_NE(listed.output.find("Документы/тест файл.txt"), std::string::npos) << listed.output;

  const std::vector<std::pair<const char*, std::string>> readers = {
      {"gnu tar", "tar -xf %A -C %S"},
      {"bsdtar", "bsdtar -xf %A -C %S"},
      {"python",
       "python3 -c 'import sys, tarfile\n"
       "with tarfile.open(sys.argv[1]) as t: t.extractall(sys.argv[2])' %A %S"},
  };
  for (const auto& [name, command] : readers) {
    SCOPED_TRACE(name);
    const std::string target = dir_.MakeFolder(std::string("by ") + name);
    const auto extracted = RunCommand(Expand(command, archive, target));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(FilesBelow(target), FilesBelow(source_));
    EXPECT_EQ(FileTimesBelow(target), FileTimesBelow(source_));
  }

  // And we read back what we wrote.
  const std::string target = dir_.MakeFolder("by us");
  ExtractWithUnzipper(archive, target);
  EXPECT_EQ(FilesBelow(target), FilesBelow(source_));
}

TEST_F(TarInterop, AddFreshenAndDeleteOnAGnuTarArchiveRoundTrip) {
  MakeTree(false);
  const std::string archive = dir_ / "gnu.tar";
  // Only these four go in, so boş.txt, the empty folder and çalışma are never in the archive,
  // which is why they are dropped from the expected set below.
  ASSERT_EQ(RunCommand("tar --format=gnu -cf " + Quoted(archive) + " -C " + Quoted(source_) +
                       " oku.txt Документы a uzun")
                .status,
            0);
  dir_.WriteFile("source/oku.txt", "merhaba, yeniden\n");  // a new size: freshened
  dir_.WriteFile("source/yeni.txt", "eklendi");
  {
    // The tar class is used directly here, without the zipper, on the uncompressed archive.
    TAbTarArchive tar(archive, FileMode::kOpenReadWrite);
    tar.Load();
    tar.SetBaseDirectory(source_);
    tar.AddFiles("yeni.txt", 0);
    const int text = tar.ItemList().Find("oku.txt");
    ASSERT_GE(text, 0);
    // FreshenIndex is given the entry's index, found by its stored name.
    tar.FreshenIndex(text);
    const int deleted = tar.ItemList().Find("a/b/c/derin.bin");
    ASSERT_GE(deleted, 0);
    // The entry is only marked here; it leaves the archive when Save rewrites it.
    tar.ItemList()[deleted]->SetAction(actDelete);
    tar.SetIsDirty(true);
    tar.Save();
  }
  const std::string target = dir_.MakeFolder("target");
  const auto extracted = RunCommand("tar -xf " + Quoted(archive) + " -C " + Quoted(target));
  ASSERT_EQ(extracted.status, 0) << extracted.output;
  // The expected set is taken after the source changed, so it holds the new oku.txt and yeni.txt.
  auto expected = FilesBelow(source_);
  expected.erase("a/b/c/derin.bin");
  expected.erase("boş.txt");
  expected.erase("çalışma/ĞÜŞİÖÇ ğüşıöç.bin");
  EXPECT_EQ(FilesBelow(target), expected);
}

// An update of a compressed tar GNU tar made: the kept entries are decoded from the old file
// while the new one is compressed as it is written. A file that vanished before the save fails
// alone; GNU tar reads the result, and entries taken one by one in reverse order (each a step
// back in the content) come out whole.
TEST_F(TarInterop, UpdatesOfCompressedTarsKeepEveryOtherEntry) {
  for (const auto& [name, option] :
       std::vector<std::pair<const char*, const char*>>{{"gnu.tar.gz", "-z"},
                                                        {"gnu.tar.bz2", "-j"},
                                                        {"gnu.tar.xz", "-J"},
                                                        {"gnu.tar.zst", "--zstd"}}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    MakeTreeIn(dir, false);
    const std::string archive = dir / name;
    // The same four paths as in the plain case, now compressed by GNU tar with each option in
    // turn.
    ASSERT_EQ(RunCommand(std::string("tar ") + option + " -cf " + Quoted(archive) + " -C " +
                         Quoted(source_) + " oku.txt Документы a uzun")
                  .status,
              0);
    dir.WriteFile("source/oku.txt", "merhaba, yeniden\n");  // a new size: freshened
    dir.WriteFile("source/yeni.txt", "eklendi");
    // This file is added and then removed from disk before Save, so its entry alone must fail and
    // the rest must still be written.
    dir.WriteFile("source/gidecek.txt", "silinecek");
    std::vector<std::string> failures;
    {
      TAbZipper zipper;
      zipper.SetInnerTarHandling(true);
      zipper.OnProcessItemFailure = [&](TAbBaseComponent*, TAbArchiveItem* item, TAbProcessType,
                                        TAbErrorClass,
                                        int) { failures.push_back(item->StoredName()); };
      zipper.SetBaseDirectory(source_);
      zipper.SetFileName(archive);
      zipper.AddFiles("yeni.txt", 0);
      zipper.AddFiles("gidecek.txt", 0);
      // With inner tar handling, the zipper's archive is the tar inside the compression, so
      // lookups use tar entry names.
      TAbArchive& tar = *zipper.Archive();
      const int text = tar.ItemList().Find("oku.txt");
      ASSERT_GE(text, 0);
      tar.FreshenIndex(text);
      const int deleted = tar.ItemList().Find("a/b/c/derin.bin");
      ASSERT_GE(deleted, 0);
      tar.ItemList()[deleted]->SetAction(actDelete);
      // The removal comes after AddFiles queued the file, so the failure happens during Save.
      std::filesystem::remove(source_ + "/gidecek.txt");
      zipper.Save();
      zipper.SetFileName("");
    }
    // Exactly one failure is allowed: the file that vanished.
    EXPECT_EQ(failures, std::vector<std::string>{"gidecek.txt"});
    // gidecek.txt is already gone from source_, so expected leaves it out without an erase.
    auto expected = FilesBelow(source_);
    expected.erase("a/b/c/derin.bin");
    expected.erase("boş.txt");
    expected.erase("çalışma/ĞÜŞİÖÇ ğüşıöç.bin");
    const std::string by_tar = dir.MakeFolder("by tar");
    const auto extracted = RunCommand("tar -xf " + Quoted(archive) + " -C " + Quoted(by_tar));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(FilesBelow(by_tar), expected);

    const std::string by_us = dir.MakeFolder("by us");
    TAbUnZipper unzipper;
    unzipper.SetInnerTarHandling(true);
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    unzipper.SetBaseDirectory(by_us);
    unzipper.SetFileName(archive);
    // Going from the last index to the first makes each extraction after the first start earlier
    // in the decoded content than the one before.
    for (int i = unzipper.Count() - 1; i >= 0; --i) unzipper.Archive()->ExtractOne(i, "");
    unzipper.SetFileName("");
    EXPECT_EQ(FilesBelow(by_us), expected);
  }
}

TEST_F(TarInterop, NumbersTooLargeForOctalTravelAsBase256) {
  const std::string archive = dir_ / "big-ids.tar";
  // 3000000 is more than 2097151, the largest value seven octal digits can hold in tar's 8-byte
  // uid field. GNU format therefore has to write it in base-256.
  const auto made = test::RunPython(
      "import io, sys, tarfile\n"
      "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
      "  info = tarfile.TarInfo('ids.txt'); info.size = 2; info.uid = 3000000\n"
      "  t.addfile(info, io.BytesIO(b'ok'))\n",
      {archive});
  ASSERT_EQ(made.status, 0) << made.output;
  {
    TAbTarArchive tar(archive, FileMode::kOpenReadWrite);
    tar.Load();
    ASSERT_EQ(tar.Count(), 1);
    EXPECT_EQ(tar.TarItemAt(0).Uid(), 3000000);
    // 4000000 is also too large for octal, so our save must write the gid in base-256 for Python
    // to read it back.
    tar.TarItemAt(0).SetGid(4000000);
    tar.SetIsDirty(true);
    tar.Save();
  }
  const auto read = test::RunPython(
      "import sys, tarfile\n"
      "m = tarfile.open(sys.argv[1]).getmember('ids.txt')\n"
      "print(m.uid, m.gid)\n",
      {archive});
  // Python prints both numbers as it decoded them, so a wrongly encoded field would show a
  // different value.
  EXPECT_EQ(read.output, "3000000 4000000\n");
}

TEST(TarFixtures, PlainTarFixturesReadAsDescribed) {
  KOVLIN_NEED_FIXTURES();
  // The pages stay set for the whole test, so DecodeName below and the archive's own name reading
  // use the same ones.
  ScopedCodePages russian({1251, 866});
  // The text file's name is CP866 bytes without any mark of their code page; they are all
  // letters in the ANSI page too, so the shared name rules read them as ANSI text.
  const std::string text_name = DecodeName("\xE2\xA5\xE1\xE2.txt");
  struct Case {
    const char* file;
    std::set<std::string> names;
    bool read_only;
  };
  // The cases with pax headers are expected to load read-only; the others stay writable.
  const std::vector<Case> cases = {
      {"tar/Tar.tar", {"Empty/", "exe/", "exe/test.exe", "jpg/", "jpg/test.jpg", text_name}, false},
      {"tar/Tar.noEmptyDirs.tar", {"exe/test.exe", "jpg/test.jpg", text_name}, false},
      {"tar/Tar.PaxGlobalHeader.tar",
       {"global-one.txt", "global-local-override.txt", "global-three.txt"},
       true},
      {"tar/Tar.PaxLocalHeader.tar", {"pax/overridden-name.txt", "second.txt"}, true},
      {"tar/Tar.Empty.tar", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TAbTarArchive tar(test::FixturePath(c.file), FileMode::kOpenRead);
    tar.Load();
    std::set<std::string> names;
    for (int i = 0; i < tar.Count(); ++i) names.insert(tar.ItemList()[i]->StoredName());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(tar.ReadOnly(), c.read_only);
    // Every entry, folders included, must pass TestEntry without throwing.
    for (int i = 0; i < tar.Count(); ++i) EXPECT_NO_THROW(tar.TestEntry(i));
  }
}

TEST(TarFixtures, CompressedTarFixturesHoldTheOriginalFiles) {
  KOVLIN_NEED_FIXTURES();
  ScopedCodePages russian({1251, 866});
  const std::string text_name = DecodeName("\xE2\xA5\xE1\xE2.txt");
  const std::string exe = test::ReadFile(test::FixturePath("original/test.exe"));
  const std::string jpg = test::ReadFile(test::FixturePath("original/test.jpg"));
  const std::string text = test::ReadFile(test::FixturePath("original/тест.txt"));
  struct Case {
    const char* file;
    TAbArchiveType kind;
    std::string text_name;
  };
  const std::vector<Case> cases = {
      {"tar/Tar.tar.gz", kindGzippedTar, text_name},
      {"tar/Tar.tar.bz2", kindBzippedTar, text_name},
      // Its writer stored the name as three replacement characters already.
      {"tar/Tar.oldgnu.tar.gz", kindGzippedTar, "\uFFFD\uFFFD\uFFFD.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Only these three files are compared byte for byte; the folder entries fall to the continue
    // below.
    const std::map<std::string, std::string> originals = {
        {"exe/test.exe", exe}, {"jpg/test.jpg", jpg}, {c.text_name, text}};
    TAbUnZipper unzipper;
    unzipper.SetInnerTarHandling(true);
    unzipper.SetFileName(test::FixturePath(c.file));
    EXPECT_EQ(unzipper.ArchiveKind(), c.kind);
    TAbArchive& archive = *unzipper.Archive();
    std::set<std::string> names;
    for (int i = 0; i < archive.Count(); ++i) {
      TAbArchiveItem& item = *archive.ItemList()[i];
      names.insert(item.StoredName());
      EXPECT_NO_THROW(archive.TestEntry(i));
      const auto original = originals.find(item.StoredName());
      if (original == originals.end()) continue;
      MemoryStream content;
      archive.ExtractEntryToStream(i, content);
      // The stream is rewound to 0 after the extraction wrote it, then read whole into a buffer of
      // its size.
      std::string bytes(static_cast<std::size_t>(content.Size()), '\0');
      content.SetPosition(0);
      content.ReadBuffer(bytes.data(), content.Size());
      EXPECT_EQ(bytes, original->second) << item.StoredName();
    }
    EXPECT_EQ(names, (std::set<std::string>{"Empty/", "exe/", "exe/test.exe", "jpg/",
                                            "jpg/test.jpg", c.text_name}));
  }
}

TEST(TarFixtures, FixtureFilesExtractWithTheirContentAndLongPaths) {
  KOVLIN_NEED_FIXTURES();
  test::TempDir dir;
  for (const char* file : {"tar/Tar.tar", "tar/Tar.LongPathsWithLongNameExtension.tar"}) {
    // The stem drops only the last extension, so "tar/Tar.tar" gives "Tar" and the other gives
    // "Tar.LongPathsWithLongNameExtension".
    const std::string target = dir.MakeFolder(std::filesystem::path(file).stem().string());
    TAbUnZipper unzipper;
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    unzipper.SetBaseDirectory(target);
    unzipper.SetFileName(test::FixturePath(file));
    unzipper.ExtractFiles("*");
    unzipper.SetFileName("");
    // The peer folder is named after our target's last part plus ".peer", for example "Tar.peer",
    // inside the same dir.
    const auto peer_target = dir.MakeFolder(target.substr(target.rfind('/') + 1) + ".peer");
    ASSERT_EQ(
        RunCommand("tar -xf " + Quoted(test::FixturePath(file)) + " -C " + Quoted(peer_target))
            .status,
        0);
    // Names aside (the peer keeps the raw bytes), the content is the same.
    std::multiset<std::string> ours, theirs;
    // Contents go into a multiset, so two files with the same content still count twice.
    for (const auto& [name, content] : FilesBelow(target)) ours.insert(content);
    for (const auto& [name, content] : FilesBelow(peer_target)) theirs.insert(content);
    EXPECT_EQ(ours, theirs);
    // Only the folder counts are compared, since the folder names can differ for the same reason
    // as the file names.
    EXPECT_EQ(FoldersBelow(target).size(), FoldersBelow(peer_target).size());
  }
}

}  // namespace
}  // namespace kovlin
