// kovlin-cli on bzip2, LZMA, PPMd and WavPack archives, as a user at a terminal meets them: the
// fixtures of other programs test clean and extract, and a damaged entry prints its library's
// message.
#include <gtest/gtest.h>

#include <fstream>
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

TEST(CliCodecs, TheFixturesTestCleanAndExtract) {
  KOVLIN_NEED_FIXTURES();
  for (const char* fixture : {"Zip.bzip2.zip", "Zip.lzma.zip", "Zip.ppmd.zip", "Zip.wavpack.zip"}) {
    SCOPED_TRACE(fixture);
    test::TempDir dir;
    const std::string archive = Quoted(test::FixturePath(std::string("zip/") + fixture));
    CliRun run = Cli("test " + archive, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    run = Cli("x " + archive + " -C " + Quoted(dir.MakeFolder("out")) + " --codepages 1251,866",
              dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  test::TempDir dir;
  ASSERT_EQ(Cli("x " + Quoted(test::FixturePath("zip/Zip.wavpack.zip")), dir, dir.Path()).status, 0);
  EXPECT_TRUE(test::ReadFile(dir / "tone24m.wav") ==
              test::ReadFile(test::FixturePath("original/wavpack/tone24m.wav")));
}

TEST(CliCodecs, ADamagedEntryPrintsItsLibrarysMessage) {
  test::TempDir dir;
  std::string notes;
  for (int i = 0; i < 3000; ++i) notes += "note " + std::to_string(i * 37 % 1000) + "\n";
  dir.WriteFile("src/notes.txt", notes);
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir / "src") +
                             " && 7zz a -tzip -bd -mm=BZip2 ../notes.zip notes.txt >/dev/null")
                .status,
            0);
  // The entry's data starts behind the 30-byte local header and the 9-byte name: its "BZh"
  // signature is damaged.
  std::string bytes = test::ReadFile(dir / "notes.zip");
  ASSERT_EQ(bytes.substr(39, 3), "BZh");
  bytes[39] = 'X';
  std::ofstream(dir / "notes.zip", std::ios::binary | std::ios::trunc) << bytes;
  const CliRun run = Cli("test " + Quoted(dir / "notes.zip"), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kovlin-cli: notes.txt: error -5\n");
}

}  // namespace
}  // namespace kovlin
