// Single files compressed with gzip and bzip2, exchanged with the real programs: what gzip, pigz
// and bzip2 write (one member or stream, or several joined) we extract byte for byte under the
// name they hold; what we write, they test and decompress to the same bytes, as Python does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/unzipper.h"
#include "components/zipper.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Quoted;
using test::RunCommand;

class CompressedFileInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    RunCommand("head -c 200000 /dev/urandom > " + Quoted(dir_ / "rastgele.bin") +
               " && head -c 3000 /dev/urandom > " + Quoted(dir_ / "ikinci.bin"));
    first_ = test::ReadFile(dir_ / "rastgele.bin");
    second_ = test::ReadFile(dir_ / "ikinci.bin");
    ASSERT_EQ(first_.size(), 200000u);
  }

  // Extracts every item through the unzipper into a new folder; the failures are returned.
  std::vector<std::string> Extract(const std::string& archive, const std::string& target) {
    TAbUnZipper unzipper;
    std::vector<std::string> failures;
    unzipper.OnProcessItemFailure = [&](TAbBaseComponent*, TAbArchiveItem* item, TAbProcessType,
                                        TAbErrorClass,
                                        int) { failures.push_back(item->StoredName()); };
    dir_.MakeFolder(target.substr(dir_.Path().size() + 1));
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    unzipper.SetBaseDirectory(target);
    unzipper.SetFileName(archive);
    unzipper.ExtractFiles("*");
    return failures;
  }

  test::TempDir dir_;
  std::string first_, second_;
};

TEST_F(CompressedFileInterop, FilesThePeersCompressExtractIdentically) {
  struct Case {
    const char* what;
    const char* command;  // run in the folder
    const char* archive;
    const char* extracted;  // the file it gives
    bool joined;            // both files' bytes, one after the other
  };
  const std::vector<Case> cases = {
      {"gzip", "gzip -k rastgele.bin", "rastgele.bin.gz", "rastgele.bin", false},
      // Without a stored name the member is "unknown", however the file is called.
      {"gzip -n", "gzip -n -c rastgele.bin > adsiz.gz", "adsiz.gz", "unknown", false},
      {"pigz", "pigz -c rastgele.bin > p.gz", "p.gz", "rastgele.bin", false},
      {"gzip members joined", "gzip -c rastgele.bin > j.gz && gzip -c ikinci.bin >> j.gz", "j.gz",
       "rastgele.bin", true},
      {"pigz and gzip joined", "pigz -c rastgele.bin > pj.gz && gzip -c ikinci.bin >> pj.gz",
       "pj.gz", "rastgele.bin", true},
      {"bzip2", "bzip2 -k rastgele.bin", "rastgele.bin.bz2", "rastgele.bin", false},
      {"bzip2 streams joined",
       "bzip2 -c rastgele.bin > j.dat.bz2 && bzip2 -c ikinci.bin >> j.dat.bz2", "j.dat.bz2",
       "j.dat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto made = RunCommand("cd " + Quoted(dir_.Path()) + " && " + c.command);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string target = dir_ / (std::string("out-") + c.archive);
    EXPECT_EQ(Extract(dir_ / c.archive, target), std::vector<std::string>{});
    EXPECT_EQ(test::FolderListing(target), std::vector<std::string>{c.extracted});
    EXPECT_EQ(test::ReadFile(target + "/" + c.extracted), c.joined ? first_ + second_ : first_);
  }
}

TEST_F(CompressedFileInterop, WhatWeCompressThePeersAccept) {
  struct Case {
    const char* archive;
    const char* check;       // %A: the archive
    const char* decompress;  // to standard output
  };
  const std::vector<Case> cases = {
      {"ours.gz", "gzip -t %A", "gzip -dc %A"},
      {"ours.bz2", "bzip2 -t %A", "bzip2 -dc %A"},
      {"ours.gz", "true",
       "python3 -c 'import gzip, sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())' %A"},
      {"ours.bz2", "true",
       "python3 -c 'import bz2, sys; sys.stdout.buffer.write(bz2.open(sys.argv[1]).read())' %A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + ": " + c.decompress);
    const std::string archive = dir_ / c.archive;
    RunCommand("rm -f " + Quoted(archive));
    {
      TAbZipper zipper;
      zipper.SetBaseDirectory(dir_.Path());
      zipper.SetFileName(archive);
      zipper.AddFiles("rastgele.bin", 0);
      zipper.Save();
    }
    auto fill = [&](std::string command) {
      for (std::size_t at; (at = command.find("%A")) != std::string::npos;)
        command.replace(at, 2, Quoted(archive));
      return command;
    };
    const auto checked = RunCommand(fill(c.check));
    EXPECT_EQ(checked.status, 0) << checked.output;
    const auto decompressed = RunCommand(fill(c.decompress) + " > " + Quoted(dir_ / "peer.out"));
    ASSERT_EQ(decompressed.status, 0) << decompressed.output;
    EXPECT_TRUE(test::ReadFile(dir_ / "peer.out") == first_);
  }
  // gzip -N restores the name we stored.
  const auto named = RunCommand("cd " + Quoted(dir_.Path()) +
                                " && mkdir n && cp ours.gz n/x.gz && gzip -dN n/x.gz && ls n");
  EXPECT_EQ(named.output, "rastgele.bin\n");
}

}  // namespace
}  // namespace kovlin
