// kovlin-cli on archives of the oldest methods made by the first ZIP programs: test passes them
// and x writes the original files.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

// Each fixture is tested on its own, so the message names the one that failed; an empty error
// stream means no entry of these older methods reported a failure line.
TEST(CliOldMethods, TestPassesShrunkReducedAndImplodedFixtures) {
  KOVLIN_NEED_FIXTURES();
  test::TempDir dir;
  for (const char* fixture : {"Zip.shrink.zip", "Zip.reduce1.zip", "Zip.reduce2.zip",
                              "Zip.reduce3.zip", "Zip.reduce4.zip", "Zip.implode.zip"}) {
    const CliRun run = Cli("test " + Quoted(test::FixturePath(std::string("zip/") + fixture)), dir);
    EXPECT_EQ(run.status, 0) << fixture << ": " << run.err;
    EXPECT_EQ(run.err, "") << fixture;
  }
}

TEST(CliOldMethods, XWritesTheOriginals) {
  KOVLIN_NEED_FIXTURES();
  test::TempDir dir;
  // Reads the reference copy of a file from the fixtures' original folder, which the extracted
  // bytes must equal.
  const auto original = [](const std::string& name) {
    return test::ReadFile(test::FixturePath("original/" + name));
  };
  for (const char* fixture : {"Zip.reduce2.zip", "Zip.implode.zip"}) {
    SCOPED_TRACE(fixture);
    const std::string out = dir.MakeFolder(std::string("out-") + fixture);
    const CliRun run =
        Cli("x --codepages 1251,866 " + Quoted(test::FixturePath(std::string("zip/") + fixture)) +
                " -C " + Quoted(out),
            dir);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto files = test::FilesBelow(out);
    // The two fixtures lay out their files differently: the implode archive keeps TEST.EXE under
    // EXE/, and its other name, read with the given code pages, comes out as ΓÑßΓ.txt rather than
    // TECT.TXT.
    const bool implode = std::string(fixture) == "Zip.implode.zip";
    // at throws when the expected name was not extracted, so a missing file fails the test rather
    // than comparing as empty.
    EXPECT_EQ(files.at(implode ? "EXE/TEST.EXE" : "TEST.EXE"), original("test.exe"));
    EXPECT_EQ(files.at(implode ? "ΓÑßΓ.txt" : "TECT.TXT"), original("тест.txt"));
  }
}

}  // namespace
}  // namespace kovlin
