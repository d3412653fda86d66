// Names are data: an archive's entry names (and a folder's file names) reach the terminal with
// their control characters escaped, in list lines and in every failure line, so that a name can
// neither retitle or clear the terminal nor fake a line of the listing.
#include <gtest/gtest.h>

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

// ESC ] 0 ; X BEL sets a terminal's title to "X"; a line feed would start a fake line.
const std::string kTitleName = "\x1b]0;X\x07title.txt";
const std::string kLineName = "line\nfake.txt";
constexpr char kTitleShown[] = "\\033]0;X\\atitle.txt";
constexpr char kLineShown[] = "line\\nfake.txt";

// argv: ARCHIVE NAME CONTENT NAME CONTENT ... (stored, so that a test can damage the data).
constexpr char kMakeArchive[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for name, content in zip(sys.argv[2::2], sys.argv[3::2]):
        z.writestr(name, content)
)";

bool HoldsControlBytes(const std::string& text) {
  for (const char c : text) {
    if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) return true;
  }
  return false;
}

class CliPrintableNamesTest : public ::testing::Test {
 protected:
  std::string MakeArchive(const std::string& payload_one, const std::string& payload_two) {
    const std::string archive = dir_ / "names.zip";
    const test::CommandResult made =
        test::RunPython(kMakeArchive, {archive, kTitleName, payload_one, kLineName, payload_two});
    EXPECT_EQ(made.status, 0) << made.output;
    return archive;
  }

  test::TempDir dir_;
};

TEST_F(CliPrintableNamesTest, ListShowsNamesEscapedOneLineEach) {
  const std::string archive = MakeArchive("first payload", "second payload");
  const CliRun run = Cli("list " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(HoldsControlBytes(run.out)) << run.out;
  const std::vector<std::string> lines = test::Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  const auto ends_with = [](const std::string& line, const std::string& tail) {
    const std::string wanted = " " + tail;
    return line.size() >= wanted.size() &&
           line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0;
  };
  EXPECT_TRUE(ends_with(lines[0], kTitleShown)) << lines[0];
  EXPECT_TRUE(ends_with(lines[1], kLineShown)) << lines[1];
}

// Both entries' data is damaged: each fails its CRC check, and its line names it escaped.
TEST_F(CliPrintableNamesTest, FailureLinesShowNamesEscaped) {
  const std::string archive = MakeArchive("first payload", "second payload");
  const test::CommandResult damaged = test::RunCommand(
      "sed -i -e 's/first payload/first pAyload/' -e 's/second payload/second pAyload/' " +
      Quoted(archive));
  ASSERT_EQ(damaged.status, 0) << damaged.output;
  const std::string expected = std::string("kovlin-cli: ") + kTitleShown +
                               ": Failed CRC Check\nkovlin-cli: " + kLineShown +
                               ": Failed CRC Check\n";
  for (const std::string command :
       {"test " + Quoted(archive), "x " + Quoted(archive) + " -C " + Quoted(dir_ / "out")}) {
    SCOPED_TRACE(command);
    const CliRun run = Cli(command, dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, expected);
  }
}

// The zip command's failure line names the file that failed, escaped: here a file whose name
// differs from another's only in the case of a letter, which the archive cannot hold twice.
TEST_F(CliPrintableNamesTest, TheZipCommandsFailureLineShowsTheNameEscaped) {
  dir_.WriteFile("proj/e\x1b[2Jx.txt", "small e");
  dir_.WriteFile("proj/E\x1b[2Jx.txt", "capital E");
  const CliRun run = Cli("zip " + Quoted(dir_ / "proj"), dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(HoldsControlBytes(run.err)) << run.err;
  const std::string tail = "\\033[2Jx.txt: Cannot insert file - duplicates stored name\n";
  EXPECT_TRUE(run.err == "kovlin-cli: e" + tail || run.err == "kovlin-cli: E" + tail) << run.err;
}

}  // namespace
}  // namespace kovlin
