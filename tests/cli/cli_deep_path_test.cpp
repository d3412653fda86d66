// A name deeper or longer than the system can give a file fails before anything of it is made:
// no folder of its path is left behind, and the message shows the name shortened in its middle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/archive_paths.h"
#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

// argv: TARGET PATH...
// A pax tar with one small file under each path, then "ok.txt".
constexpr char kPaxTar[] = R"(
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w", format=tarfile.PAX_FORMAT) as tar:
    for name in sys.argv[2:] + ["ok.txt"]:
        data = b"content\n"
        info = tarfile.TarInfo(name)
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
)";

TEST(CliDeepPath, APathTheSystemCannotNameFailsBeforeAnyFolderIsMade) {
  struct Case {
    const char* what;
    std::string path;
  };
  std::string deep;
  for (int level = 0; level < 30000; ++level) deep += "d/";
  const Case cases[] = {
      {"30,000 folders deep", deep + "f.txt"},
      {"a folder name longer than the system allows",
       "top/" + std::string(300, 'n') + "/" + std::string(200, 'm') + "/f.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const test::CommandResult made = test::RunPython(kPaxTar, {dir / "deep.tar", c.path});
    ASSERT_EQ(made.status, 0) << made.output;
    const CliRun x = Cli("x " + Quoted(dir / "deep.tar") + " -C " + Quoted(dir / "out"), dir);
    EXPECT_EQ(x.status, 1);
    // The other entry is out; of the deep one, not even a folder.
    EXPECT_EQ(test::FilesBelow(dir / "out").size(), 1u);
    EXPECT_EQ(test::ReadFile(dir / "out/ok.txt"), "content\n");
    EXPECT_TRUE(test::FoldersBelow(dir / "out").empty());
    // One line that says why, a deep name cut short in its middle.
    ASSERT_EQ(test::Lines(x.err).size(), 1u) << x.err.substr(0, 2000);
    EXPECT_NE(x.err.find("File name too long"), std::string::npos) << x.err.substr(0, 2000);
    EXPECT_LT(x.err.size(), 2200u);
    EXPECT_NE(x.err.find("/f.txt"), std::string::npos) << x.err;
    if (c.path.size() > kMessagePathLength) {
      EXPECT_NE(x.err.find("..."), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kovlin
