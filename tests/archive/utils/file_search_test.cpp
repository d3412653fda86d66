/*
 * Exercises SearchFiles and SearchFilesMulti on a fixed tree of files, folders and symbolic links
 * built for each test. A mask is a folder part plus a name that may hold * and ?. Matches are
 * appended to the caller's vector, with folders given a trailing '/'. kAttrHidden admits dot
 * names, and kAttrFolder admits folders. With recursion, each folder's own matches come before its
 * subfolders, depth first. By default a link to a file is listed as the file it reaches, while
 * other links are left out; LinkListing::kAsLinks lists every link as itself.
 */
#include "archive/utils/file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using Names = std::vector<std::string>;

// root/
//   .hidden.txt  a.txt  b.TXT  locked.txt (read-only)  x.htm  x.html
//   link_a.txt -> a.txt     (listed as a file)
//   broken.txt -> missing   (never listed)
//   link_sub -> sub         (a link to a folder: never listed, never descended)
//   .hiddendir/e.txt
//   sub/c.txt  sub/deep/d.txt  sub/.h.txt
//   zsub/f.txt
class SearchFilesTest : public ::testing::Test {
 protected:
  // WriteFile makes the parent folders, such as sub/deep. The link targets are relative, so they
  // resolve inside the root. root_ ends with '/' so masks and expected names can be joined to it
  // directly.
  void SetUp() override {
    for (const char* name :
         {".hidden.txt", "a.txt", "b.TXT", "locked.txt", "x.htm", "x.html", "sub/c.txt",
          "sub/deep/d.txt", "sub/.h.txt", ".hiddendir/e.txt", "zsub/f.txt"})
      dir_.WriteFile(name, name);
    ::chmod((dir_ / "locked.txt").c_str(), 0444);
    ASSERT_EQ(::symlink("a.txt", (dir_ / "link_a.txt").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (dir_ / "broken.txt").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir_ / "link_sub").c_str()), 0);
    root_ = dir_.Path() + "/";
  }

  // Starts from an empty vector, so the result holds only this search's matches.
  Names Search(const std::string& mask, std::uint32_t attributes, bool recurse) {
    Names found;
    SearchFiles(mask, attributes, found, recurse);
    return found;
  }

  // The names with the root in front.
  Names Rooted(const Names& names) {
    Names result;
    for (const std::string& name : names) result.push_back(root_ + name);
    return result;
  }

  test::TempDir dir_;
  std::string root_;
};

// Wildcard masks ignore case, so *.TXT finds a.txt. *.htm must match the whole extension, so it
// skips x.html. Folders appear only with kAttrFolder, so *sub alone finds nothing.
TEST_F(SearchFilesTest, OneFolderByMaskAndAttributes) {
  struct Case {
    const char* mask;
    std::uint32_t attributes;
    Names expected;
  } cases[] = {
      {"*.txt", 0, {"a.txt", "b.TXT", "link_a.txt", "locked.txt"}},
      {"*.TXT", 0, {"a.txt", "b.TXT", "link_a.txt", "locked.txt"}},
      {"*.txt", kAttrHidden, {".hidden.txt", "a.txt", "b.TXT", "link_a.txt", "locked.txt"}},
      {"*.htm", kAttrAll, {"x.htm"}},  // never x.html
      {"x.*", 0, {"x.htm", "x.html"}},
      {"?.txt", 0, {"a.txt", "b.TXT"}},
      {"*",
       kAttrFolder,
       {"a.txt", "b.TXT", "locked.txt", "link_a.txt", "sub/", "x.htm", "x.html", "zsub/"}},
      {"*",
       kAttrFolder | kAttrHidden,
       {".hidden.txt", ".hiddendir/", "a.txt", "b.TXT", "link_a.txt", "locked.txt", "sub/", "x.htm",
        "x.html", "zsub/"}},
      {"*sub", kAttrFolder, {"sub/", "zsub/"}},
      {"*sub", 0, {}},
      {"*.zip", kAttrAll, {}},
  };
  // The expectations are sorted with std::sort, so a one-folder listing must come back in plain
  // byte order of the full paths.
  for (const Case& c : cases) {
    Names expected = Rooted(c.expected);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Search(root_ + c.mask, c.attributes, false), expected) << c.mask;
  }
}

// A name without wildcards must match the entry's case exactly, unlike a mask. A folder still
// needs kAttrFolder, and a mask ending in '/' has no name to match.
TEST_F(SearchFilesTest, ANameWithoutWildcardsFindsThatEntry) {
  struct Case {
    const char* mask;
    std::uint32_t attributes;
    Names expected;
  } cases[] = {
      {"sub/c.txt", 0, {"sub/c.txt"}},
      {"SUB/C.TXT", 0, {}},  // exact names on disk
      {"sub", 0, {}},
      {"sub", kAttrFolder, {"sub/"}},
      {"link_a.txt", 0, {"link_a.txt"}},
      {"link_sub", kAttrAll, {}},
      {"broken.txt", kAttrAll, {}},
      {".hidden.txt", 0, {}},
      {".hidden.txt", kAttrHidden, {".hidden.txt"}},
      {"sub/", kAttrAll, {}},  // no name, nothing found
      {"missing/a.txt", kAttrAll, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Search(root_ + c.mask, c.attributes, false), Rooted(c.expected)) << c.mask;
  }
}

// Depth first: the root's matches, then all of sub including sub/deep, then zsub. With
// kAttrHidden, .hiddendir sorts before sub, and sub/.h.txt before sub/c.txt. A bare name such as
// d.txt is matched in every folder reached.
TEST_F(SearchFilesTest, RecursionListsEachFolderBeforeItsSubfolders) {
  EXPECT_EQ(Search(root_ + "*.txt", 0, true),
            Rooted({"a.txt", "b.TXT", "link_a.txt", "locked.txt", "sub/c.txt", "sub/deep/d.txt",
                    "zsub/f.txt"}));
  // Hidden files and hidden folders only when asked for; the linked folder never.
  EXPECT_EQ(Search(root_ + "*.txt", kAttrHidden, true),
            Rooted({".hidden.txt", "a.txt", "b.TXT", "link_a.txt", "locked.txt", ".hiddendir/e.txt",
                    "sub/.h.txt", "sub/c.txt", "sub/deep/d.txt", "zsub/f.txt"}));
  EXPECT_EQ(Search(root_ + "d.txt", 0, true), Rooted({"sub/deep/d.txt"}));
  EXPECT_EQ(Search(root_ + "*", kAttrFolder, true),
            Rooted({"a.txt", "b.TXT", "link_a.txt", "locked.txt", "sub/", "x.htm", "x.html",
                    "zsub/", "sub/c.txt", "sub/deep/", "sub/deep/d.txt", "zsub/f.txt"}));
  EXPECT_EQ(Search(root_ + "sub/*.txt", 0, true), Rooted({"sub/c.txt", "sub/deep/d.txt"}));
  EXPECT_EQ(Search(root_ + "sub/", 0, true), Names{});
}

// Found names keep the form of the mask: no current folder is put in front of them.
TEST_F(SearchFilesTest, RelativeMasksGiveRelativeNames) {
  test::ScopedCurrentFolder here(dir_.Path());
  EXPECT_EQ(Search("*.txt", 0, true), (Names{"a.txt", "b.TXT", "link_a.txt", "locked.txt",
                                             "sub/c.txt", "sub/deep/d.txt", "zsub/f.txt"}));
  EXPECT_EQ(Search("sub/*.txt", 0, false), Names{"sub/c.txt"});
  EXPECT_EQ(Search("x.htm", 0, false), Names{"x.htm"});
}

// Pieces between semicolons lose their surrounding spaces and tabs, and empty pieces are skipped.
// Each piece's matches follow the previous piece's, and entries already in the vector stay first.
TEST_F(SearchFilesTest, EachMaskOfAListInTurn) {
  Names found{"kept"};
  SearchFilesMulti(" " + root_ + "*.htm ;" + root_ + "sub/*.txt;; \t", 0, found, false);
  EXPECT_EQ(found, (Names{"kept", root_ + "x.htm", root_ + "sub/c.txt"}));

  found.clear();
  SearchFilesMulti(root_ + "d.txt;" + root_ + "x.htm", 0, found, true);
  EXPECT_EQ(found, Rooted({"sub/deep/d.txt", "x.htm"}));

  found.clear();
  SearchFilesMulti("", kAttrAll, found, true);
  SearchFilesMulti(" ; ", kAttrAll, found, true);
  EXPECT_TRUE(found.empty());
}

TEST_F(SearchFilesTest, LinksAsThemselvesWhenAskedFor) {
  // Every link is found as the link, with its target as stored: one to a file, one that points
  // nowhere, one to a folder (never descended: sub's files come once, through sub itself).
  std::vector<FoundEntry> found;
  SearchFiles(root_ + "*", 0, found, true, LinkListing::kAsLinks);
  std::vector<std::tuple<std::string, std::string, bool>> links;
  Names paths;
  for (const FoundEntry& entry : found) {
    paths.push_back(entry.path);
    // Each link carries its own status: its mode is a link's, its size is the length of the stored
    // target, and even link_sub has no folder flag.
    if (S_ISLNK(entry.status.mode)) {
      links.emplace_back(entry.path, entry.link_target,
                         (entry.status.attributes & kAttrFolder) != 0);
      EXPECT_EQ(entry.status.size, static_cast<std::int64_t>(entry.link_target.size()));
    } else {
      EXPECT_TRUE(entry.link_target.empty()) << entry.path;
    }
  }
  EXPECT_EQ(links, (std::vector<std::tuple<std::string, std::string, bool>>{
                       {root_ + "broken.txt", "missing", false},
                       {root_ + "link_a.txt", "a.txt", false},
                       {root_ + "link_sub", "sub", false}}));
  // Links sort in among the plain files. Folders themselves are not listed, because kAttrFolder
  // was not asked for.
  EXPECT_EQ(paths, Rooted({"a.txt", "b.TXT", "broken.txt", "link_a.txt", "link_sub", "locked.txt",
                           "x.htm", "x.html", "sub/c.txt", "sub/deep/d.txt", "zsub/f.txt"}));

  // A link named without wildcards, too; the default still follows it.
  found.clear();
  SearchFiles(root_ + "link_sub", 0, found, false, LinkListing::kAsLinks);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].link_target, "sub");
  found.clear();
  // Without kAsLinks the link is followed: the entry has the status of a.txt and no target.
  SearchFiles(root_ + "link_a.txt", 0, found, false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(S_ISREG(found[0].status.mode));
  EXPECT_TRUE(found[0].link_target.empty());
}

}  // namespace
}  // namespace kovlin
