// The items of an archive read from its directory keep their names, extra blocks and comments in
// one arena of the item list, and take copies of their own when they change. Checked the way a
// user would see a fault: an archive Python's zipfile wrote, saved again by us, must read back
// in Python with every entry's records as they were, and an entry renamed or given another
// sub-field after the directory was read must keep its change through the save.
#include <gtest/gtest.h>

#include <string>

#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_save_support.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"

namespace kovlin {
namespace {

using test::Quoted;
using test::RunCommand;
using test::RunPython;

// argv: archive, entry count. Names in folders, every 50th one in UTF-8 with Turkish letters;
// a sub-field of a private ID on every 7th entry, a comment on every 11th, stored data on every
// 13th.
const char kPythonWrite[] = R"(
import struct, sys, zipfile
count = int(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(count):
        name = 'd%02d/file%05d.txt' % (i % 17, i)
        if i % 50 == 0:
            name = 'dosya/ğüşıöç-%d.txt' % i
        info = zipfile.ZipInfo(name, (2020 + i % 5, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60 // 2 * 2))
        info.external_attr = (0o100644 if i % 3 else 0o100755) << 16
        info.compress_type = zipfile.ZIP_STORED if i % 13 == 0 else zipfile.ZIP_DEFLATED
        if i % 7 == 0:
            data = bytes((i + k) % 256 for k in range(i % 9))
            info.extra = struct.pack('<HH', 0xCAFE, len(data)) + data
        if i % 11 == 0:
            info.comment = ('note %d' % i).encode()
        z.writestr(info, ('entry %d ' % i) * (1 + i % 40))
)";

// Every entry's central record as Python's zipfile parses it, one line each, then a check of
// every entry's data against its CRC-32.
const char kPythonRecords[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.flag_bits, i.compress_type, '%04d%02d%02d%02d%02d%02d' % i.date_time,
              i.CRC, i.compress_size, i.file_size, i.external_attr, i.create_system,
              i.extra.hex() or '-', i.comment.hex() or '-')
    bad = z.testzip()
    print('bad:', bad)
)";

std::string Records(const std::string& archive) {
  const test::CommandResult records = RunPython(kPythonRecords, {archive});
  EXPECT_EQ(records.status, 0) << records.output;
  return records.output;
}

TAbZipItem& ItemNamed(TAbZipArchive& archive, const std::string& name) {
  const int index = archive.ItemList().Find(name);
  EXPECT_GE(index, 0) << name;
  return static_cast<TAbZipItem&>(*archive.ItemList()[index]);
}

// A save rewrites every entry from the records the directory read left in the arena: Python
// must see each one as it wrote it, and unzip must take the archive.
TEST(ItemListInterop, AnArchiveOfManyEntriesComesBackFromASaveAsPythonWroteIt) {
  test::TempDir dir;
  const std::string original = dir / "python.zip";
  const std::string saved = dir / "saved.zip";
  ASSERT_EQ(RunPython(kPythonWrite, {original, "3000"}).status, 0);
  ASSERT_EQ(RunCommand("cp " + Quoted(original) + " " + Quoted(saved)).status, 0);
  std::string expected = Records(original);
  ASSERT_NE(expected.find("dosya/ğüşıöç-2950.txt"), std::string::npos) << expected;
  ASSERT_NE(expected.find("bad: None"), std::string::npos);

  {
    TAbZipArchive archive(saved, FileMode::kOpenReadWrite);
    test::InstallCompression(archive);
    archive.Load();
    ASSERT_EQ(archive.Count(), 3000);
    // Dropping the first entry makes the save write all the others anew.
    ItemNamed(archive, "dosya/ğüşıöç-0.txt").SetAction(actDelete);
    archive.SetIsDirty(true);
    archive.Save();
  }

  // Python's line of the dropped entry goes.
  expected.erase(0, expected.find('\n') + 1);
  EXPECT_EQ(Records(saved), expected);
  EXPECT_EQ(RunCommand("unzip -tq " + Quoted(saved)).status, 0);
}

// Names, sub-fields and comments changed after the directory was read live in the items' own
// copies: the renamed entry keeps its new name, the edited one its new sub-field, and the
// entries beside them (whose bytes stayed in the arena) are untouched.
TEST(ItemListInterop, EntriesChangedAfterTheDirectoryWasReadKeepTheirChangesThroughASave) {
  test::TempDir dir;
  const std::string path = dir / "a.zip";
  ASSERT_EQ(RunPython(kPythonWrite, {path, "200"}).status, 0);
  const std::string before = "\n" + Records(path);

  {
    TAbZipArchive archive(path, FileMode::kOpenReadWrite);
    test::InstallCompression(archive);
    archive.Load();
    archive.MoveItem(&ItemNamed(archive, "d07/file00007.txt"), "yeni/ad.txt");
    // A sub-field added to an entry whose block came from the arena, and one replaced.
    const std::uint8_t added[] = {1, 2, 3};
    ItemNamed(archive, "d08/file00008.txt").CentralExtra().Put(0x6666, added, 3);
    const std::uint8_t replaced[] = {9, 9};
    ItemNamed(archive, "d14/file00014.txt").CentralExtra().Put(0xCAFE, replaced, 2);
    archive.SetIsDirty(true);
    archive.Save();
    EXPECT_EQ(ItemNamed(archive, "yeni/ad.txt").StoredName(), "yeni/ad.txt");
    EXPECT_EQ(archive.ItemList().Find("d07/file00007.txt"), -1);
  }

  // Each entry's line begins after a line break.
  const std::string after = "\n" + Records(path);
  EXPECT_NE(after.find("\nyeni/ad.txt "), std::string::npos) << after;
  EXPECT_EQ(after.find("d07/file00007.txt"), std::string::npos) << after;
  EXPECT_NE(after.find("d08/file00008.txt 0 8 "), std::string::npos);
  EXPECT_NE(after.find(" 66660300010203 -\n"), std::string::npos) << after;
  EXPECT_NE(after.find(" feca02000909 "), std::string::npos) << after;
  EXPECT_NE(after.find("bad: None"), std::string::npos) << after;
  // Every other entry reads as before.
  for (const char* unchanged : {"dosya/ğüşıöç-0.txt", "d11/file00011.txt", "d04/file00021.txt",
                                "dosya/ğüşıöç-100.txt", "d11/file00198.txt"}) {
    const std::string name = std::string("\n") + unchanged + " ";
    const std::size_t at_before = before.find(name);
    const std::size_t at_after = after.find(name);
    ASSERT_NE(at_before, std::string::npos) << unchanged;
    ASSERT_NE(at_after, std::string::npos) << unchanged;
    EXPECT_EQ(before.substr(at_before, before.find('\n', at_before + 1) - at_before),
              after.substr(at_after, after.find('\n', at_after + 1) - at_after));
  }
  EXPECT_EQ(RunCommand("unzip -tq " + Quoted(path)).status, 0);
}

}  // namespace
}  // namespace kovlin
