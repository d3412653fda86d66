// kovlin-cli adding to a .tgz: the gzip member's own header (the file name, comment, extra
// field and time its writer recorded) survives the save, as gzip and Python read it back.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;

// Prints a gzip file's header fields, one per line: flags without FHCRC, time, extra field (hex),
// name and comment.
constexpr char kReadHeader[] = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
flags, mtime = data[3], struct.unpack('<I', data[4:8])[0]
at, extra, name, comment = 10, b'', b'', b''
if flags & 4:
    length = struct.unpack('<H', data[at:at + 2])[0]
    extra, at = data[at + 2:at + 2 + length], at + 2 + length
if flags & 8:
    end = data.index(b'\0', at)
    name, at = data[at:end], end + 1
if flags & 16:
    end = data.index(b'\0', at)
    comment, at = data[at:end], end + 1
print(flags & ~2, mtime, extra.hex(), name.decode(), comment.decode(), sep='\n')
)";

// A gzip member with every optional field, holding a tar made by GNU tar.
constexpr char kWriteMember[] = R"(
import struct, sys, zlib
tar = open(sys.argv[2], 'rb').read()
head = b'\x1f\x8b\x08' + bytes([4 | 8 | 16]) + struct.pack('<I', 1234567890) + b'\x02\x03'
extra = b'AB\x04\x00kovl'
head += struct.pack('<H', len(extra)) + extra + 'kayıt.tar'.encode() + b'\0' + b'yorum\0'
deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
body = deflater.compress(tar) + deflater.flush()
open(sys.argv[1], 'wb').write(head + body + struct.pack('<II', zlib.crc32(tar), len(tar)))
)";

TEST(CliGzipMember, AddingToATgzKeepsTheMembersNameCommentExtraFieldAndTime) {
  test::TempDir dir;
  dir.WriteFile("src/a.txt", "birinci\n");
  dir.WriteFile("src/b.txt", "ikinci\n");
  ASSERT_EQ(
      test::RunCommand("tar -cf " + Quoted(dir / "a.tar") + " -C " + Quoted(dir / "src") + " a.txt")
          .status,
      0);
  const std::string archive = dir / "kayit.tgz";
  const auto written = test::RunPython(kWriteMember, {archive, dir / "a.tar"});
  ASSERT_EQ(written.status, 0) << written.output;
  const auto before = test::RunPython(kReadHeader, {archive});
  ASSERT_EQ(before.status, 0) << before.output;
  ASSERT_EQ(before.output, "28\n1234567890\n414204006b6f766c\nkayıt.tar\nyorum\n");

  const CliRun run = Cli("add " + Quoted(archive) + " b.txt", dir, dir / "src");
  ASSERT_EQ(run.status, 0) << run.err;

  const auto after = test::RunPython(kReadHeader, {archive});
  EXPECT_EQ(after.output, before.output);
  const auto named = test::RunCommand("gzip -lvN " + Quoted(archive));
  EXPECT_EQ(named.status, 0) << named.output;
  EXPECT_NE(named.output.find("kayıt.tar"), std::string::npos) << named.output;
  // The content is the new tar: both entries, as GNU tar reads them.
  const auto listed = test::RunCommand("tar -tzf " + Quoted(archive));
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output, "a.txt\nb.txt\n");
}

}  // namespace
}  // namespace kovlin
