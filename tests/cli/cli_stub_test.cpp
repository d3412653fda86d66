// Archives behind a shell script, as a self-installing script carries them: with offsets that
// count the script (zip -A) and without (the script joined with cat, which unzip reads with a
// warning), plain and Zip64. They read, and a later addition keeps the script in front with
// offsets that count it, so that unzip and 7zz read the result without a word.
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
using test::RunCommand;

constexpr char kScript[] = "#!/bin/sh\necho installing\nexit 0\n";

// argv: ARCHIVE LENGTH
// Moves every offset of the archive by LENGTH, the length of the data put in front of it: what
// zip -A does, for the Zip64 records too, which zip -A refuses.
constexpr char kAdjuster[] = R"(
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
end = data.rfind(b"PK\x05\x06")
def add32(pos):
    v = struct.unpack_from("<I", data, pos)[0]
    if v != 0xFFFFFFFF:
        struct.pack_into("<I", data, pos, v + n)
    return v
def add64(pos):
    struct.pack_into("<Q", data, pos, struct.unpack_from("<Q", data, pos)[0] + n)
cd_offset = add32(end + 16)
locator = end - 20
if data[locator:locator + 4] == b"PK\x06\x07":
    add64(locator + 8)
    record = struct.unpack_from("<Q", data, locator + 8)[0]
    cd_offset = struct.unpack_from("<Q", data, record + 48)[0]
    add64(record + 48)
else:
    cd_offset += n
pos = cd_offset + n
while data[pos:pos + 4] == b"PK\x01\x02":
    name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
    if add32(pos + 42) == 0xFFFFFFFF:
        field = pos + 46 + name_len
        while struct.unpack_from("<H", data, field)[0] != 1:
            field += 4 + struct.unpack_from("<H", data, field + 2)[0]
        at = field + 4
        for size_pos in (24, 20):
            if struct.unpack_from("<I", data, pos + size_pos)[0] == 0xFFFFFFFF:
                at += 8
        add64(at)
    pos += 46 + name_len + extra_len + comment_len
open(path, "wb").write(data)
)";

TEST(CliStub, ArchivesBehindAScriptReadAndUpdate) {
  test::TempDir dir;
  dir.WriteFile("src/a.txt", std::string(5000, 'a') + "\n");
  dir.WriteFile("src/sub/b.bin", std::string(300, '\x01'));
  dir.WriteFile("new/c.txt", "added later\n");
  dir.WriteFile("script.sh", kScript);
  struct Case {
    std::string name;
    std::string zip_options;  // -fz forces Zip64 records
    bool adjusted;            // zip -A moved the offsets past the script
  };
  const std::vector<Case> cases = {
      {"plain-adjusted.sh", "", true},     {"plain-joined.exe", "", false},
      {"zip64-adjusted.exe", "-fz", true}, {"zip64-joined.sh", "-fz", false},
      {"plain-joined.zip", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = dir / (c.name + ".inner.zip");
    const std::string archive = dir / c.name;
    ASSERT_EQ(RunCommand("cd " + Quoted(dir / "src") + " && zip -q -r -X " + c.zip_options + " " +
                         Quoted(plain) + " a.txt sub")
                  .status,
              0);
    ASSERT_EQ(RunCommand("cat " + Quoted(dir / "script.sh") + " " + Quoted(plain) + " > " +
                         Quoted(archive))
                  .status,
              0);
    if (c.adjusted) {
      const test::CommandResult adjusted =
          c.zip_options.empty()
              ? RunCommand("zip -q -A " + Quoted(archive))
              : test::RunPython(kAdjuster, {archive, std::to_string(sizeof kScript - 1)});
      ASSERT_EQ(adjusted.status, 0) << adjusted.output;
      ASSERT_EQ(RunCommand("unzip -tq " + Quoted(archive)).status, 0);
    }

    const CliRun tested = Cli("test " + Quoted(archive), dir);
    EXPECT_EQ(tested.status, 0) << tested.err;
    const std::string out = dir.MakeFolder("out-" + c.name);
    const CliRun x = Cli("x " + Quoted(archive) + " -C " + Quoted(out), dir);
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_TRUE(test::FilesBelow(out) == test::FilesBelow(dir / "src"));

    const CliRun added =
        Cli("add " + Quoted(archive) + " -C " + Quoted(dir / "new") + " c.txt", dir);
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(test::ReadFile(archive).substr(0, sizeof kScript - 1), kScript);
    EXPECT_EQ(RunCommand("sh " + Quoted(archive)).output, "installing\n");
    const test::CommandResult unzipped = RunCommand("unzip -t " + Quoted(archive));
    EXPECT_EQ(unzipped.status, 0) << unzipped.output;  // no warning of extra bytes either
    const test::CommandResult by7zz = RunCommand("7zz t " + Quoted(archive));
    EXPECT_EQ(by7zz.status, 0) << by7zz.output;
    // (A name ending in .exe makes 7zz warn that the file is no Windows program.)
    EXPECT_NE(by7zz.output.find("Embedded Stub Size = " + std::to_string(sizeof kScript - 1)),
              std::string::npos)
        << by7zz.output;
    const std::string again = dir.MakeFolder("again-" + c.name);
    ASSERT_EQ(RunCommand("unzip -q " + Quoted(archive) + " -d " + Quoted(again)).status, 0);
    auto expected = test::FilesBelow(dir / "src");
    expected["c.txt"] = "added later\n";
    EXPECT_TRUE(test::FilesBelow(again) == expected);
  }
}

}  // namespace
}  // namespace kovlin
