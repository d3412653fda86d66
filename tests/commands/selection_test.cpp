/*
 * Tests the path helpers behind a selection: splitting a path into parent and name, taking its
 * extension, and naming a parent folder. It then tests the Selection object, which keeps the last
 * selected path and derives parent, name and extension from it.
 */
#include "commands/selection.h"

#include <gtest/gtest.h>

namespace kovlin {
namespace {

TEST(SplitSelectionPathTest, SplitsAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* parent;
    const char* name;
  } cases[] = {
      {"/data/proj", "/data", "proj"},
      {"/data/proj/report.txt", "/data/proj", "report.txt"},
      {"/proj", "", "proj"},  // below the root: no parent text
      {"/", "", ""},
      {"/data/", "/data", ""},
      {"", "", ""},
      {"C", "", ""},
      {"name", "", "ame"},  // no slash: the first character is dropped
  };
  // A path without a slash gives no parent and loses its first character from the name, as the
  // last two cases show. A trailing slash gives an empty name.
  for (const Case& c : cases) {
    const PathSplit split = SplitSelectionPath(c.path);
    EXPECT_EQ(split.parent, c.parent) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
  }
}

TEST(SelectionExtensionOfTest, TakesTheTextAfterTheLastDotAsSpelled) {
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {
      {"/d/report.txt", "txt"},  {"/d/arsiv.ZIP", "ZIP"},
      {"/d/arsiv.Zip", "Zip"},   {"/d/backup.tar.gz", "gz"},
      {"/d/README", "README"},    // no dot: the name
      {"/d/zip", "zip"},          // which the extract check then takes
      {"/x.y/dosya", "y/dosya"},  // a dotted folder: the slash stays in
      {"/d/name.", ""},          {"", ""},
  };
  // The extension is everything after the last dot anywhere in the path, spelled as given; a path
  // with no dot gives its whole name.
  for (const Case& c : cases) EXPECT_EQ(SelectionExtensionOf(c.path), c.extension) << c.path;
}

TEST(ParentFolderOfTest, AnEmptyParentIsTheRoot) {
  EXPECT_EQ(ParentFolderOf(""), "/");
  EXPECT_EQ(ParentFolderOf("/data"), "/data");
}

TEST(SelectionTest, AFolderKeepsTheExtensionOfTheLastFile) {
  Selection selection;
  selection.SelectFile("/d/arsiv.zip");
  selection.SelectFolder("/data/proj");
  EXPECT_EQ(selection.Path(), "/data/proj");
  EXPECT_EQ(selection.Parent(), "/data");
  EXPECT_EQ(selection.Name(), "proj");
  // SelectFolder updates path, parent and name but leaves the extension taken from the file
  // selected before it.
  EXPECT_EQ(selection.Extension(), "zip");

  // An empty file path clears path, name and extension alike.
  selection.SelectFile("");
  EXPECT_EQ(selection.Path(), "");
  EXPECT_EQ(selection.Name(), "");
  EXPECT_EQ(selection.Extension(), "");
}

}  // namespace
}  // namespace kovlin
