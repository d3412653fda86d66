// Archives the other archivers write, and the fixtures made by still others, opened here: every
// entry must show the name, sizes, CRC-32, method and DOS time those programs report.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "components/unzipper.h"
#include "components/zipper.h"
#include "platform/code_pages.h"
#include "platform/file_system.h"
#include "tests/interop/peers.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "zip/zip_archive.h"

namespace kovlin {
namespace {

using test::Lines;
using test::Quoted;
using test::RunCommand;

// What Python's zipfile reads from the central directory, one line per entry in order:
// uncompressed size, compressed size, CRC-32, method, DOS date and DOS time, local header
// offset, name. A name without the UTF-8 flag comes from its Info-ZIP Unicode Path field when
// that matches the name, else from its bytes as UTF-8 when they are (as unzip shows them on a
// UTF-8 terminal), else in code page 866. Python itself would take CP437 and know no Unicode
// Path.
const char kPythonListing[] = R"(
import struct, sys, zipfile, zlib

def unicode_path(info, raw):
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack('<HH', extra[:4])
        data = extra[4:4 + size]
        if tag == 0x7075 and size >= 5 and data[0] == 1:
            if struct.unpack('<I', data[1:5])[0] == zlib.crc32(raw):
                return data[5:].decode('utf-8')
        extra = extra[4 + size:]
    return None

with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        y, mo, d, h, mi, s = i.date_time
        date = ((y - 1980) << 9) | (mo << 5) | d
        time = (h << 11) | (mi << 5) | (s // 2)
        name = i.orig_filename
        if not i.flag_bits & 0x800:
            raw = name.encode('cp437')
            name = unicode_path(i, raw)
            if name is None:
                try:
                    name = raw.decode('utf-8')
                except UnicodeDecodeError:
                    name = raw.decode('cp866')
        print(i.file_size, i.compress_size, "%08x" % i.CRC, i.compress_type, date, time,
              i.header_offset, name)
)";

std::string OurListing(const TAbArchive& archive) {
  std::ostringstream out;
  for (int i = 0; i < archive.Count(); ++i) {
    const auto& item = static_cast<const TAbZipItem&>(*archive.ItemList()[i]);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", item.Crc32());
    out << item.UnpackedSize() << " " << item.PackedSize() << " " << crc << " "
        << int(item.Method()) << " " << item.DosDate() << " " << item.DosTime() << " "
        << item.LocalHeaderOffset() << " " << item.StoredName() << "\n";
  }
  return out.str();
}

// Names without the UTF-8 flag or a Unicode form are read in code page 866 on both sides.
void ExpectSameAsPeers(const std::string& archive_path) {
  SCOPED_TRACE(archive_path);
  ScopedCodePages pages({1251, 866});
  TAbUnZipper unzipper;
  unzipper.SetFileName(archive_path);
  const auto python = test::RunPython(kPythonListing, {archive_path});
  ASSERT_EQ(python.status, 0) << python.output;
  EXPECT_EQ(OurListing(*unzipper.Archive()), python.output);
}

class OpenInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("tree/a.txt", "alpha alpha alpha alpha");
    dir_.WriteFile("tree/empty.txt", "");
    dir_.WriteFile("tree/türkçe ğüşıöç.txt", std::string(20000, 't'));
    dir_.WriteFile("tree/кириллица/файл.txt", "файл");
    dir_.WriteFile("tree/sub/deeper/data.bin", std::string(70000, '\x01') + "end");
    tree_ = dir_ / "tree";
  }
  std::string Shell(const std::string& command) {
    const auto result = RunCommand("cd " + Quoted(tree_) + " && " + command);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return result.output;
  }

  test::TempDir dir_;
  std::string tree_;
};

TEST_F(OpenInterop, ArchivesOfInfoZip) {
  Shell("zip -q -r ../infozip.zip .");
  Shell("zip -q -r -fz ../infozip64.zip .");  // Zip64 sub-fields for every entry
  Shell("zip -q -r -0 ../stored.zip .");
  for (const std::string name : {"infozip.zip", "infozip64.zip", "stored.zip"})
    ExpectSameAsPeers(dir_ / name);
}

TEST_F(OpenInterop, ArchivesFromStandardInputCarryDataDescriptors) {
  // Written to a pipe, so that zip cannot go back to the local header. Its local headers carry
  // Zip64 sub-fields too, since it cannot know the size in advance.
  Shell("cat a.txt | zip -q - - | cat > ../stdin.zip");
  Shell("cat sub/deeper/data.bin | zip -q - - | cat > ../stdin-big.zip");
  for (const std::string name : {"stdin.zip", "stdin-big.zip"}) {
    ExpectSameAsPeers(dir_ / name);
    TAbUnZipper unzipper;
    unzipper.SetFileName(dir_ / name);
    EXPECT_NE(static_cast<TAbZipItem*>(unzipper.GetItem(0))->BitFlags() & 0x0008, 0) << name;
  }
}

TEST_F(OpenInterop, AnExecutableStubInFrontOfAnInfoZipArchive) {
  Shell("zip -q -r ../plain.zip .");
  Shell("cat /usr/bin/true ../plain.zip > ../sfx.exe && zip -q -A ../sfx.exe");
  const std::int64_t stub_size = FileStatusOf("/usr/bin/true")->size;
  ExpectSameAsPeers(dir_ / "sfx.exe");
  {
    TAbUnZipper unzipper;
    unzipper.SetFileName(dir_ / "sfx.exe");
    EXPECT_EQ(unzipper.ArchiveKind(), kindSelfExtractingZip);
    EXPECT_EQ(unzipper.ZipArchive()->StubSize(), static_cast<std::uint32_t>(stub_size));
  }
  // Adding to it keeps the program in front and the archive readable.
  dir_.WriteFile("added.txt", "added");
  {
    TAbZipper zipper;
    zipper.SetBaseDirectory(dir_.Path());
    zipper.SetFileName(dir_ / "sfx.exe");
    zipper.AddFiles("added.txt", 0);
    zipper.Save();
  }
  EXPECT_EQ(test::ReadFile(dir_ / "sfx.exe").substr(0, static_cast<std::size_t>(stub_size)),
            test::ReadFile("/usr/bin/true"));
  const auto check = RunCommand("unzip -t " + Quoted(dir_ / "sfx.exe"));
  EXPECT_EQ(check.status, 0) << check.output;
  ExpectSameAsPeers(dir_ / "sfx.exe");
}

TEST_F(OpenInterop, ArchivesOf7ZipPythonAndBsdtar) {
  Shell("7zz a -tzip -bd ../seven.zip . >/dev/null");
  Shell("7zz a -tzip -mx=0 -bd ../seven-stored.zip . >/dev/null");
  Shell("bsdtar --format zip -cf ../bsdtar.zip .");
  Shell(
      "python3 -c \"import zipfile, os\n"
      "with zipfile.ZipFile('../python.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for root, dirs, files in sorted(os.walk('.')):\n"
      "        for f in sorted(files): z.write(os.path.join(root, f))\n"
      "with zipfile.ZipFile('../python64.zip', 'w', zipfile.ZIP_STORED) as z:\n"
      "    with z.open('forced.txt', 'w', force_zip64=True) as out: out.write(b'zip64 local')\n"
      "\"");
  for (const std::string name :
       {"seven.zip", "seven-stored.zip", "bsdtar.zip", "python.zip", "python64.zip"}) {
    ExpectSameAsPeers(dir_ / name);
  }
}

TEST_F(OpenInterop, CommentsOfEverySizeAreFound) {
  for (int length : {0, 100, 60000}) {
    const std::string path = dir_ / ("comment" + std::to_string(length) + ".zip");
    const auto made = test::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('inside.txt', 'inside')
    z.comment = b'c' * int(sys.argv[2])
)",
                                      {path, std::to_string(length)});
    ASSERT_EQ(made.status, 0) << made.output;
    TAbZipper zipper;
    zipper.SetFileName(path);
    EXPECT_EQ(zipper.ZipArchive()->ArchiveComment(), std::string(length, 'c'));
    EXPECT_EQ(zipper.Count(), 1);
  }
}

TEST_F(OpenInterop, FilesThatAreNoArchiveFailWithTheEnginesTexts) {
  Shell("tar -cf ../tape.zip .");
  dir_.WriteFile("noise.zip", std::string(5000, '\x55'));
  dir_.WriteFile("empty.zip", "");
  Shell("cp /usr/bin/true ../program.exe");
  struct Case {
    std::string name;
    std::string message;
  };
  const std::vector<Case> cases = {{"tape.zip", "Unhandled Archive Type"},
                                   {"noise.zip", "Unhandled Archive Type"},
                                   {"program.exe", "Unhandled Archive Type"},
                                   {"empty.zip", "Invalid Stream"},
                                   {"missing.zip", "File not found"}};
  for (const Case& c : cases) {
    TAbUnZipper unzipper;
    try {
      unzipper.SetFileName(dir_ / c.name);
      ADD_FAILURE() << c.name << " opened";
    } catch (const EAbException& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message) << c.name;
    }
  }
  TAbZipArchive direct(dir_ / "noise.zip", FileMode::kOpenRead);
  try {
    direct.Load();
    ADD_FAILURE() << "noise opened";
  } catch (const EAbZipInvalid& failure) {
    EXPECT_STREQ(failure.what(), "Invalid file - not a PKZip file");
  }
}

// Every ZIP fixture but the split sets, which Python's zipfile cannot read (their extraction is
// checked against the original files instead).
TEST(OpenFixtures, ListTheNamesAndValuesOtherProgramsReport) {
  KOVLIN_NEED_FIXTURES();
  const std::vector<std::string> fixtures = {"PrePostHeaders.zip",
                                             "Zip.EntryComment.zip",
                                             "Zip.Evil.zip",
                                             "Zip.LongComment.zip",
                                             "Zip.UnicodePathExtra.zip",
                                             "Zip.bzip2.zip",
                                             "Zip.deflate.dd.zip",
                                             "Zip.deflate.pkware.zip",
                                             "Zip.deflate64.zip",
                                             "Zip.implode.zip",
                                             "Zip.lzma.zip",
                                             "Zip.none.encrypted.zip",
                                             "Zip.ppmd.zip",
                                             "Zip.reduce1.zip",
                                             "Zip.reduce2.zip",
                                             "Zip.reduce3.zip",
                                             "Zip.reduce4.zip",
                                             "Zip.shrink.zip",
                                             "Zip.wavpack.zip",
                                             "Zip.zip64.zip"};
  for (const std::string& name : fixtures) {
    ExpectSameAsPeers(test::FixturePath("zip/" + name));
  }
  TAbUnZipper unzipper;
  unzipper.SetFileName(test::FixturePath("zip/Zip.deflate.dd.zip"));
  EXPECT_EQ(unzipper.GetItem(0)->StoredName(), "тест.txt");
}

}  // namespace
}  // namespace kovlin
