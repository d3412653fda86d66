// Names in a ZIP archive meant to escape the target folder or to trip the extractor: whatever
// they say, every file lands inside the target folder, and nothing outside it changes.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "tests/interop/peers.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/hostile_names.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"

namespace kovlin {
namespace {

using test::BuildZip;
using test::Entry;
using test::FilesBelow;
using test::RawEntry;
using test::TempDir;

// The archive's entries extracted with their folders into out/ of a folder that also holds
// outside/precious.txt; returns how many entries failed.
struct HostileExtraction {
  TempDir dir;
  int failures = 0;     // entries reported as failed
  bool raised = false;  // the extraction ended early

  explicit HostileExtraction(std::vector<RawEntry> entries,
                             const std::function<void(const TempDir&)>& prepare = {}) {
    dir.WriteFile("outside/precious.txt", "precious");
    dir.MakeFolder("out");
    if (prepare) prepare(dir);
    const test::LoadedZip zip = test::LoadZip(BuildZip(entries));
    zip.archive->SetBaseDirectory(dir / "out");
    zip.archive->SetExtractOptions({eoCreateDirs, eoRestorePath});
    zip.archive->OnProcessItemFailure = [this](TAbArchive*, TAbArchiveItem*, TAbProcessType,
                                               TAbErrorClass, int) { ++failures; };
    try {
      zip.archive->ExtractFiles("*");
    } catch (const std::exception&) {
      raised = true;
    }
  }
  std::map<std::string, std::string> Out() const { return FilesBelow(dir / "out"); }
  void ExpectNothingOutsideChanged() const {
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      top.push_back(entry.path().filename().string());
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"out", "outside"}));
    EXPECT_EQ(FilesBelow(dir / "outside"),
              (std::map<std::string, std::string>{{"precious.txt", "precious"}}));
  }
};

TEST(HostileNames, LandInsideTheTargetFolderOrNowhere) {
  std::vector<test::HostileName> cases = test::HostileNames();
  // A ZIP name is counted, not ended by a NUL: one inside it must not cut the name short.
  cases.push_back({std::string("nul\0.txt", 8), ""});
  cases.push_back({std::string("dir\0/../../x.txt", 16), ""});
  for (const test::HostileName& c : cases) {
    const HostileExtraction run({Entry(c.name, "content")});
    if (c.placed.empty()) {
      EXPECT_EQ(run.failures, 1) << c.name;
      EXPECT_TRUE(run.Out().empty()) << c.name;
    } else {
      EXPECT_EQ(run.failures, 0) << c.name;
      EXPECT_EQ(run.Out(), (std::map<std::string, std::string>{{c.placed, "content"}})) << c.name;
    }
    run.ExpectNothingOutsideChanged();
  }
}

TEST(HostileNames, AreNeverWrittenThroughALinkBelowTheTarget) {
  const HostileExtraction run(
      // Entries of one folder in a row are checked as one: a refused one must not vouch for
      // the next.
      {Entry("fine/w.txt", "w"), Entry("link/planted.txt", "through the link"),
       Entry("link/second.txt", "through the link"), Entry("deep/link/x.txt", "x"),
       Entry("fine/y.txt", "y"), Entry("fine/z.txt", "z")},
      [](const TempDir& dir) {
        dir.MakeFolder("out/deep");
        std::filesystem::create_directory_symlink(dir / "outside", dir / "out/link");
        std::filesystem::create_directory_symlink(dir / "outside", dir / "out/deep/link");
      });
  EXPECT_EQ(run.failures, 3);
  EXPECT_EQ(run.Out(), (std::map<std::string, std::string>{
                           {"fine/w.txt", "w"}, {"fine/y.txt", "y"}, {"fine/z.txt", "z"}}));
  run.ExpectNothingOutsideChanged();
}

TEST(HostileNames, AreNeverWrittenThroughALinkTheArchiveItselfMade) {
  // Links are restored as stored, pointing anywhere; no later entry goes through one, also
  // when the link lands in a folder an entry just went to.
  const HostileExtraction run({test::LinkEntry("l", "../outside"),
                               Entry("l/precious.txt", "gotcha"), Entry("l/new.txt", "gotcha"),
                               test::LinkEntry("up", "../.."),
                               Entry("up/outside/precious.txt", "gotcha"),
                               test::LinkEntry("etc", "/etc"), Entry("etc/passwd", "gotcha"),
                               Entry("d/a.txt", "a"), test::LinkEntry("d/l", "../../outside"),
                               Entry("d/l/precious.txt", "gotcha"), Entry("d/b.txt", "b"),
                               // A link may not take a real folder's place either.
                               test::LinkEntry("d", "../outside"), Entry("d/c.txt", "c")});
  EXPECT_EQ(run.failures, 6);
  EXPECT_FALSE(run.raised);
  EXPECT_EQ(run.Out(), (std::map<std::string, std::string>{
                           {"d/a.txt", "a"}, {"d/b.txt", "b"}, {"d/c.txt", "c"}}));
  for (const char* link : {"l", "up", "etc", "d/l"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(run.dir / ("out/" + std::string(link)))) << link;
  }
  run.ExpectNothingOutsideChanged();
}

TEST(HostileNames, TooLongForThePlatformFailWithoutHarm) {
  std::string deep;
  while (deep.size() <= PATH_MAX) deep += "folder/";
  const std::string long_name(NAME_MAX + 1, 'n');
  for (const std::string& name : {deep + "x.txt", long_name}) {
    const HostileExtraction run({Entry("ok.txt", "ok"), Entry(name, "too long")});
    EXPECT_TRUE(run.failures == 1 || run.raised) << name.size();
    EXPECT_EQ(run.Out(), (std::map<std::string, std::string>{{"ok.txt", "ok"}})) << name.size();
    run.ExpectNothingOutsideChanged();
  }
}

TEST(HostileNames, ManyEntriesOfOneNameLeaveTheLastOne) {
  // Each entry replaces the file by a rename, which some disk file systems follow with a flush of
  // the data: in memory, where the system offers it, 100,000 of them take seconds, not minutes.
  std::optional<test::ScopedEnv> in_memory;
  if (std::filesystem::is_directory("/dev/shm")) in_memory.emplace("TMPDIR", "/dev/shm");
  std::vector<RawEntry> entries;
  constexpr int kCount = 100000;
  entries.reserve(kCount);
  for (int i = 0; i < kCount; ++i) entries.push_back(Entry("same.txt", std::to_string(i)));
  const HostileExtraction run(std::move(entries));
  EXPECT_EQ(run.failures, 0);
  EXPECT_EQ(run.Out(), (std::map<std::string, std::string>{{"same.txt", "99999"}}));
  run.ExpectNothingOutsideChanged();
}

}  // namespace
}  // namespace kovlin
