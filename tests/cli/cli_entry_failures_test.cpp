// Failures of one entry, as kovlin-cli reports them: output that runs past the declared size or
// falls short of it fails that entry alone (the archive's other entries go on), a failed entry
// leaves no file under its name (and the file that stood there stays) unless --keep-broken
// asks for what was decoded as NAME.broken, and a CRC-32 failure of an encrypted entry says
// that the password may be wrong.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "components/unzipper.h"
#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

// argv: SOURCE TARGET NAME DELTA
// Copies the archive with the uncompressed size of entry NAME changed by DELTA in its central
// record, and in its local header when that holds the same size (a streaming writer's does not).
// The CRC-32 stays as it was.
constexpr char kResizer[] = R"(
import struct, sys, zipfile
source, target, name, delta = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
data = bytearray(open(source, "rb").read())
info = [i for i in zipfile.ZipFile(source).infolist() if i.filename == name][0]
end = data.rfind(b"PK\x05\x06")
pos = struct.unpack_from("<I", data, end + 16)[0]
while True:
    name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
    if struct.unpack_from("<I", data, pos + 42)[0] == info.header_offset:
        break
    pos += 46 + name_len + extra_len + comment_len
size = struct.unpack_from("<I", data, pos + 24)[0]
struct.pack_into("<I", data, pos + 24, size + delta)
local = info.header_offset + 22
if struct.unpack_from("<I", data, local)[0] == size:
    struct.pack_into("<I", data, local, size + delta)
open(target, "wb").write(data)
)";

void Resize(const std::string& source, const std::string& target, const std::string& name,
            int delta) {
  const test::CommandResult run =
      test::RunPython(kResizer, {source, target, name, std::to_string(delta)});
  ASSERT_EQ(run.status, 0) << run.output;
}

TEST(CliEntryFailures, OutputPastTheDeclaredSizeFailsThatEntryAlone) {
  KOVLIN_NEED_FIXTURES();
  struct Case {
    const char* fixture;
    const char* entry;  // the entry made to claim 1000 bytes less
    const char* other;  // an entry that must still extract
  };
  const std::vector<Case> cases = {
      {"Zip.shrink.zip", "TEST.EXE", "TECT.TXT"},
      {"Zip.implode.zip", "EXE/TEST.EXE", "JPG/TEST.JPG"},
      {"Zip.deflate64.zip", "exe/test.exe", "jpg/test.jpg"},
      {"Zip.ppmd.zip", "exe/test.exe", "jpg/test.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    test::TempDir dir;
    const std::string archive = dir / "damaged.zip";
    Resize(test::FixturePath(std::string("zip/") + c.fixture), archive, c.entry, -1000);

    const CliRun tested = Cli("test " + Quoted(archive), dir);
    EXPECT_EQ(tested.status, 1);
    EXPECT_EQ(tested.err, std::string("kovlin-cli: ") + c.entry + ": Failed CRC Check\n");

    const CliRun x = Cli("x " + Quoted(archive) + " -C " + Quoted(dir / "out"), dir);
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.err, std::string("kovlin-cli: ") + c.entry + ": Failed CRC Check\n");
    const auto files = test::FilesBelow(dir / "out");
    ASSERT_EQ(files.count(c.other), 1u);
    const bool text = std::string(c.other).find(".TXT") != std::string::npos;
    EXPECT_TRUE(files.at(c.other) == test::ReadFile(test::FixturePath(text ? "original/тест.txt"
                                                                           : "original/test.jpg")));
  }
}

TEST(CliEntryFailures, ASizeFieldThatClaimsMoreFailsThoughTheCrcMatches) {
  test::TempDir dir;
  dir.WriteFile("src/a.txt", std::string(20000, 'a') + "end\n");
  dir.WriteFile("src/b.txt", "b\n");
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir / "src") + " && zip -q -X " +
                             Quoted(dir / "sound.zip") + " a.txt b.txt")
                .status,
            0);
  const std::string archive = dir / "lying.zip";
  Resize(dir / "sound.zip", archive, "a.txt", 1);
  // The peer agrees that the entry is damaged.
  EXPECT_NE(test::RunCommand("7zz t " + Quoted(archive)).status, 0);

  const CliRun tested = Cli("test " + Quoted(archive), dir);
  EXPECT_EQ(tested.status, 1);
  EXPECT_EQ(tested.err, "kovlin-cli: a.txt: Failed CRC Check\n");
  const CliRun x = Cli("x " + Quoted(archive) + " -C " + Quoted(dir / "out"), dir);
  EXPECT_EQ(x.status, 1);
  EXPECT_EQ(x.err, "kovlin-cli: a.txt: Failed CRC Check\n");
  EXPECT_EQ(test::ReadFile(dir / "out/b.txt"), "b\n");
}

// argv: SOURCE TARGET NAME KIND
// Copies the archive with entry NAME damaged as KIND says: "crc", a byte of its (stored) data
// changed; "decoder", its deflate data begun with a block of the type that does not exist;
// "short" and "long", its declared size one byte more or 1000 bytes less than its data.
constexpr char kDamager[] = R"(
import struct, sys, zipfile
source, target, name, kind = sys.argv[1:5]
data = bytearray(open(source, "rb").read())
info = [i for i in zipfile.ZipFile(source).infolist() if i.filename == name][0]
name_len, extra_len = struct.unpack_from("<HH", data, info.header_offset + 26)
start = info.header_offset + 30 + name_len + extra_len
if kind == "crc":
    data[start + 100] ^= 0x55
elif kind == "decoder":
    data[start] = 0xFF
open(target, "wb").write(data)
)";

struct Damage {
  const char* kind;
  const char* zip_options;  // how the sound archive stores a.txt
};

// Every way an entry's content can fail, on one and on several threads: nothing of it takes
// its name, a file that stood there stays, and --keep-broken keeps the decoded bytes aside.
TEST(CliEntryFailures, AFailedEntryLeavesNoFileUnderItsName) {
  const std::vector<Damage> damages = {
      {"crc", "-0"}, {"decoder", "-6"}, {"short", "-6"}, {"long", "-6"}};
  test::TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i * 7919) + "\n";
  dir.WriteFile("src/a.txt", text);
  dir.WriteFile("src/b.txt", "b\n");
  for (const Damage& damage : damages) {
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(damage.kind) + " on " + threads + " threads");
      const std::string sound = dir / (std::string("sound") + damage.zip_options + ".zip");
      ASSERT_EQ(test::RunCommand("cd " + Quoted(dir / "src") + " && zip -q -X " +
                                 damage.zip_options + " " + Quoted(sound) + " a.txt b.txt")
                    .status,
                0);
      const std::string archive = dir / (std::string(damage.kind) + ".zip");
      if (std::string(damage.kind) == "short" || std::string(damage.kind) == "long") {
        Resize(sound, archive, "a.txt", std::string(damage.kind) == "short" ? 1 : -1000);
      } else {
        const test::CommandResult made =
            test::RunPython(kDamager, {sound, archive, "a.txt", damage.kind});
        ASSERT_EQ(made.status, 0) << made.output;
      }
      const std::string x = "x " + Quoted(archive) + " --threads " + threads + " -C ";

      // Into an empty folder: the damaged entry leaves nothing, the sound one is there.
      const std::string fresh = dir / (std::string("fresh-") + damage.kind + threads);
      const CliRun into_fresh = Cli(x + Quoted(fresh), dir);
      EXPECT_EQ(into_fresh.status, 1);
      EXPECT_EQ(into_fresh.err.rfind("kovlin-cli: a.txt: ", 0), 0u) << into_fresh.err;
      EXPECT_EQ(test::FilesBelow(fresh), (std::map<std::string, std::string>{{"b.txt", "b\n"}}));

      // Over an older copy: the older copy stays, byte for byte.
      const std::string older = dir / (std::string("older-") + damage.kind + threads);
      dir.WriteFile(std::string("older-") + damage.kind + threads + "/a.txt", "the good copy");
      EXPECT_EQ(Cli(x + Quoted(older), dir).status, 1);
      EXPECT_EQ(test::ReadFile(older + "/a.txt"), "the good copy");

      // --keep-broken: what was decoded stands aside, the name itself still untouched.
      const std::string kept = dir / (std::string("kept-") + damage.kind + threads);
      dir.WriteFile(std::string("kept-") + damage.kind + threads + "/a.txt", "the good copy");
      EXPECT_EQ(Cli(x + Quoted(kept) + " --keep-broken", dir).status, 1);
      const auto files = test::FilesBelow(kept);
      EXPECT_EQ(files.at("a.txt"), "the good copy");
      ASSERT_EQ(files.count("a.txt.broken"), 1u);
      EXPECT_LE(files.at("a.txt.broken").size(), text.size());
      if (std::string(damage.kind) == "crc") {
        // Everything was decoded; only the one changed byte differs.
        EXPECT_EQ(files.at("a.txt.broken").size(), text.size());
      }
      // test is the same with or without the option: it writes nothing.
      EXPECT_EQ(Cli("test " + Quoted(archive), dir).status, 1);
    }
  }
}

// A tar entry cut short by the end of the archive leaves no file either.
TEST(CliEntryFailures, ATarEntryCutShortLeavesNoFile) {
  test::TempDir dir;
  dir.WriteFile("src/first.txt", "first\n");
  dir.WriteFile("src/last.bin", std::string(50000, 'x'));
  ASSERT_EQ(test::RunCommand("tar cf " + Quoted(dir / "sound.tar") + " -C " + Quoted(dir / "src") +
                             " first.txt last.bin")
                .status,
            0);
  // The first entry's header and data, the second's header and 20,000 of its 50,000 bytes.
  const std::string cut = test::ReadFile(dir / "sound.tar").substr(0, 512 * 3 + 20000);
  dir.WriteFile("cut.tar", cut);
  dir.WriteFile("out/last.bin", "the good copy");
  const CliRun x = Cli("x " + Quoted(dir / "cut.tar") + " -C " + Quoted(dir / "out"), dir);
  EXPECT_EQ(x.status, 1) << x.err;
  const auto files = test::FilesBelow(dir / "out");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"first.txt", "first\n"},
                                                       {"last.bin", "the good copy"}}));
}

// A wrong password that the encryption header's one-byte check lets through.
std::string PasswordTheHeaderAccepts(const std::string& archive) {
  for (int n = 0;; ++n) {
    const std::string candidate = "wrong" + std::to_string(n);
    TAbUnZipper unzipper;
    unzipper.SetPassword(candidate);
    unzipper.SetFileName(archive);
    try {
      unzipper.Archive()->TestEntry(0);
    } catch (const EAbZipInvalidPassword&) {
      continue;
    } catch (const std::exception&) {
    }
    return candidate;
  }
}

TEST(CliEntryFailures, ACrcFailureOfAnEncryptedEntrySaysThePasswordMayBeWrong) {
  test::TempDir dir;
  dir.WriteFile("src/a.txt", "secret text\n");
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir / "src") + " && zip -q -X -0 -P right " +
                             Quoted(dir / "locked.zip") + " a.txt")
                .status,
            0);
  const std::string wrong = PasswordTheHeaderAccepts(dir / "locked.zip");
  const CliRun tested =
      Cli("test " + Quoted(dir / "locked.zip") + " --password " + Quoted(wrong), dir);
  EXPECT_EQ(tested.status, 1);
  EXPECT_EQ(tested.err, "kovlin-cli: a.txt: Failed CRC Check (the password may be wrong)\n");
  // The right one passes; a plain entry's failure gets no such remark (the other cases here).
  EXPECT_EQ(Cli("test " + Quoted(dir / "locked.zip") + " --password right", dir).status, 0);
}

}  // namespace
}  // namespace kovlin
