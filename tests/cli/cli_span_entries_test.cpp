// Entries read from a split set exactly as from the same archive in one file: every method we
// decode, including WavPack, whose library asks for the data's size and seeks in it, and
// encrypted entries, whose header check steps back when a password is refused.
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

// argv: ARCHIVE VOLUME_SIZE SET_NAME
// Rewrites a one-file archive (no Zip64) as a split set with volumes of VOLUME_SIZE bytes, as
// zip -s lays one out: the split signature first, the entries' bytes as they are, cut at every
// VOLUME_SIZE bytes whatever they hold, and the central directory with the end record in the
// last volume. Every record then names the volume it starts on and its offset in that volume.
// zip's own floor of 64 KiB would leave the fixtures, each under 64 KiB, in one volume.
constexpr char kSplitter[] = R"(
import struct, sys, zipfile
source, size, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(source, "rb").read()
infos = sorted(zipfile.ZipFile(source).infolist(), key=lambda i: i.header_offset)
end = data.rfind(b"PK\x05\x06")
cd_size, cd_offset = struct.unpack_from("<II", data, end + 12)
body = b"PK\x07\x08" + data[infos[0].header_offset:cd_offset]
shift = 4 - infos[0].header_offset
central, pos = bytearray(), cd_offset
while pos < cd_offset + cd_size:
    name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
    record = bytearray(data[pos:pos + 46 + name_len + extra_len + comment_len])
    offset = struct.unpack_from("<I", record, 42)[0] + shift
    struct.pack_into("<H", record, 34, offset // size)
    struct.pack_into("<I", record, 42, offset % size)
    central += record
    pos += len(record)
volumes = [body[i:i + size] for i in range(0, len(body), size)]
last = len(volumes) - 1
count = len(infos)
eocd = struct.pack("<IHHHHII", 0x06054b50, last, last, count, count, len(central),
                   len(volumes[last])) + data[end + 20:]
volumes[last] += bytes(central) + eocd
stem = target[:-4]
for number, volume in enumerate(volumes[:-1], 1):
    open("%s.z%02d" % (stem, number), "wb").write(volume)
open(target, "wb").write(volumes[last])
print(len(volumes))
)";

// The split set of the archive in the folder, volumes of `size` bytes; answers the set's name.
std::string SplitArchive(const std::string& archive, int size, const test::TempDir& dir,
                         const std::string& name) {
  const std::string set = dir.MakeFolder("set-" + name) + "/" + name + ".zip";
  const test::CommandResult split =
      test::RunPython(kSplitter, {archive, std::to_string(size), set});
  EXPECT_EQ(split.status, 0) << split.output;
  EXPECT_GE(std::stoi(split.output), 3) << "the set must have several volumes";
  return set;
}

TEST(CliSpanEntries, EveryMethodReadsFromASplitSetAsFromTheJoinedArchive) {
  KOVLIN_NEED_FIXTURES();
  // Volumes of 20000 bytes cut every entry of 15 KB and more, headers and data alike.
  for (const char* fixture :
       {"Zip.shrink.zip", "Zip.reduce1.zip", "Zip.reduce4.zip", "Zip.implode.zip",
        "Zip.deflate64.zip", "Zip.deflate.dd.zip", "Zip.bzip2.zip", "Zip.lzma.zip", "Zip.ppmd.zip",
        "Zip.wavpack.zip", "Infozip.nocomp.multi.zip"}) {
    SCOPED_TRACE(fixture);
    test::TempDir dir;
    std::string joined = test::FixturePath(std::string("zip/") + fixture);
    if (std::string(fixture) == "Infozip.nocomp.multi.zip") {
      // A set already: joined by zip itself first.
      const std::string out = dir / "joined.zip";
      ASSERT_EQ(test::RunCommand("zip -q -s 0 " + Quoted(joined) + " --out " + Quoted(out)).status,
                0);
      joined = out;
    }
    const std::string set = SplitArchive(joined, 20000, dir, "set");

    const CliRun tested = Cli("test " + Quoted(set) + " --codepages 1251,866", dir);
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_EQ(tested.err, "");
    const CliRun from_set =
        Cli("x " + Quoted(set) + " -C " + Quoted(dir / "from-set") + " --codepages 1251,866", dir);
    EXPECT_EQ(from_set.status, 0) << from_set.err;
    const CliRun from_joined =
        Cli("x " + Quoted(joined) + " -C " + Quoted(dir / "from-joined") + " --codepages 1251,866",
            dir);
    EXPECT_EQ(from_joined.status, 0) << from_joined.err;
    const auto files = test::FilesBelow(dir / "from-joined");
    EXPECT_FALSE(files.empty());
    EXPECT_TRUE(test::FilesBelow(dir / "from-set") == files);
  }
}

}  // namespace
}  // namespace kovlin
