// Extracted files finished on a second thread (stamped, named, closed after their content is
// written) land exactly as they do on one thread: whatever comes after them in the archive (a
// link, a second entry of the same name, the overwrite question) meets them in place, and a
// file that cannot take its name is that entry's failure. Every test runs both ways.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "archive/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"

namespace kovlin {
namespace {

using test::Entry;
using test::RawEntry;
using test::TempDir;

using Failure = std::tuple<std::string, TAbErrorClass>;

// Everything below the folder: files with their content, folders ending in "/", links as
// "@target".
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
    if (entry.is_symlink()) {
      found[name] = "@" + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      found[name + "/"] = "";
    } else {
      found[name] = test::ReadFile(entry.path().string());
    }
  }
  return found;
}

// Enough files to keep the second thread busy with several at a time.
constexpr int kMany = 100;

class ExtractOrderTest : public ::testing::TestWithParam<bool> {
 protected:
  // Extracts every entry into out/ on two threads or one; the failures in the order reported.
  std::vector<Failure> Extract(std::vector<RawEntry> entries,
                               const TAbConfirmOverwriteEvent& overwrite = {}) {
    zip_ = test::LoadZip(test::BuildZip(entries));
    TAbZipArchive& archive = *zip_.archive;
    archive.SetBaseDirectory(out_);
    archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
    archive.SetFinishFilesOnThread(GetParam());
    archive.OnConfirmOverwrite = overwrite;
    std::vector<Failure> failures;
    archive.OnProcessItemFailure = [&](TAbArchive*, TAbArchiveItem* item, TAbProcessType,
                                       TAbErrorClass error_class, int) {
      failures.emplace_back(item->StoredName(), error_class);
    };
    archive.ExtractFiles("*");
    return failures;
  }

  TempDir dir_;
  const std::string out_ = dir_.MakeFolder("out");
  test::LoadedZip zip_;
};

TEST_P(ExtractOrderTest, ALinkNamedLikeTheFolderOfEarlierFilesMeetsThatFolder) {
  // The link cannot replace the folder its files went into, and no later file goes through it.
  std::vector<RawEntry> entries;
  std::map<std::string, std::string> expected = {{"d/", ""}};
  for (int i = 0; i < kMany; ++i) {
    const std::string name = "d/f" + std::to_string(i);
    entries.push_back(Entry(name, "content " + std::to_string(i), i % 2 == 0 ? 8 : 0));
    expected[name] = "content " + std::to_string(i);
  }
  entries.push_back(test::LinkEntry("d", "../elsewhere"));
  entries.push_back(Entry("d/after", "after"));
  expected["d/after"] = "after";

  EXPECT_EQ(Extract(entries), (std::vector<Failure>{{"d", ecFileCreateError}}));
  EXPECT_EQ(Tree(out_), expected);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

TEST_P(ExtractOrderTest, ALinkReplacesAWaitingFileAndALaterFileReplacesTheLink) {
  // file, then a link of the same name, then a file again: the last one stands, and the link
  // was replaced, never written through.
  std::vector<RawEntry> entries;
  for (int i = 0; i < kMany; ++i) entries.push_back(Entry("f" + std::to_string(i), "x"));
  entries.push_back(Entry("name", "first"));
  entries.push_back(test::LinkEntry("name", "f1"));
  entries.push_back(Entry("name", "second"));
  EXPECT_TRUE(Extract(entries).empty());
  std::map<std::string, std::string> tree = Tree(out_);
  EXPECT_EQ(tree["name"], "second");
  EXPECT_EQ(tree["f1"], "x");
  EXPECT_EQ(tree.size(), static_cast<std::size_t>(kMany + 1));
}

// Entries of five names, each name many times: which one stands depends on the overwrite
// answer alone, and the question is asked with the earlier entries in place.
TEST_P(ExtractOrderTest, DuplicatesFollowTheOverwriteAnswer) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < kMany; ++i) {
    entries.push_back(Entry("sub/n" + std::to_string(i % 5), "v" + std::to_string(i), 8));
  }
  struct Case {
    const char* policy;
    std::function<void(std::string&, bool&)> answer;
    std::map<std::string, std::string> expected;
  };
  std::map<std::string, std::string> last = {{"sub/", ""}};
  std::map<std::string, std::string> first = {{"sub/", ""}};
  for (int k = 0; k < 5; ++k) {
    last["sub/n" + std::to_string(k)] = "v" + std::to_string(kMany - 5 + k);
    first["sub/n" + std::to_string(k)] = "v" + std::to_string(k);
  }
  const std::vector<Case> cases = {
      {"replace", nullptr, last},
      {"keep", [](std::string&, bool& confirm) { confirm = false; }, first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    int asked = 0;
    std::string wrong;
    const auto overwrite = [&](std::string& name, bool& confirm) {
      ++asked;
      // The entry before of that name is in place when the question comes.
      if (!std::filesystem::exists(name)) wrong = name;
      if (c.answer) c.answer(name, confirm);
    };
    EXPECT_TRUE(Extract(entries, overwrite).empty());
    EXPECT_EQ(asked, kMany - 5);
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(Tree(out_), c.expected);
  }
}

TEST_P(ExtractOrderTest, AFileThatCannotTakeItsNameIsThatEntrysFailure) {
  // The name is longer than a folder entry may be: the content is written, the name fails.
  const std::string too_long(300, 'n');
  std::vector<RawEntry> entries;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < kMany; ++i) {
    const std::string name = i == kMany / 2 ? too_long : "f" + std::to_string(i);
    entries.push_back(Entry(name, "c" + std::to_string(i)));
    if (i != kMany / 2) expected[name] = "c" + std::to_string(i);
  }
  EXPECT_EQ(Extract(entries), (std::vector<Failure>{{too_long, ecFileCreateError}}));
  // Nothing half made is left: no hidden sibling either.
  EXPECT_EQ(Tree(out_), expected);
}

TEST_P(ExtractOrderTest, AnAbortLeavesEveryFileExtractedBeforeItInPlace) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < kMany; ++i) entries.push_back(Entry("f" + std::to_string(i), "c", 8));
  zip_ = test::LoadZip(test::BuildZip(entries));
  TAbZipArchive& archive = *zip_.archive;
  archive.SetBaseDirectory(out_);
  archive.SetFinishFilesOnThread(GetParam());
  int done = 0;
  archive.OnArchiveProgress = [&](TAbArchive*, std::uint8_t, bool& abort) {
    abort = ++done == kMany / 2;
  };
  EXPECT_THROW(archive.ExtractFiles("*"), EAbUserAbort);
  // The files before the abort are whole and named, with their times; nothing else is there.
  std::map<std::string, std::string> expected;
  for (int i = 0; i < kMany / 2; ++i) expected["f" + std::to_string(i)] = "c";
  EXPECT_EQ(Tree(out_), expected);
  struct stat last {};
  ASSERT_EQ(::stat((out_ + "/f" + std::to_string(kMany / 2 - 1)).c_str(), &last), 0);
  EXPECT_LT(last.st_mtime, 1'700'000'000);  // the entry's time (2020), not the extraction's
}

TEST_P(ExtractOrderTest, ModesAndTimesAreThoseOfTheEntry) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < kMany; ++i) {
    RawEntry entry = test::UnixEntry("m" + std::to_string(i), "x", 0100000 | (i % 2 ? 0640 : 0755));
    entry.central.extra = entry.local.extra = test::ExtendedTimestampField(1000000 + i);
    entries.push_back(entry);
  }
  EXPECT_TRUE(Extract(entries).empty());
  for (int i = 0; i < kMany; ++i) {
    struct stat info {};
    ASSERT_EQ(::lstat((out_ + "/m" + std::to_string(i)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, i % 2 ? 0640u : 0755u) << i;
    EXPECT_EQ(info.st_mtime, 1000000 + i) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ExtractOrderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("TwoThreads") : std::string("OneThread");
                         });

}  // namespace
}  // namespace kovlin
