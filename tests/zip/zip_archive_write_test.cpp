// Saving ZIP archives: what the writer puts where, and that a save which fails, at any point,
// leaves the old archive as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "deflate/crc32.h"
#include "deflate/deflate.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/little_endian.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/archive_bytes.h"
#include "tests/zip/zip_save_support.h"
#include "zip/compress_item.h"
#include "zip/zip_archive.h"

namespace kovlin {
namespace {

using test::BuildOptions;
using test::FolderListing;
using test::InstallCompression;
using test::NamesIn;
using test::OpenFile;
using test::ReadFile;

// Reads the little-endian 32-bit value that starts at byte `at` of a file image. The tests use it
// to check record signatures, such as 0x04034B50 at a local header offset or 0x08074B50 for a data
// descriptor.
std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  LittleEndianReader r(std::string_view(bytes).substr(at, 4));
  return r.U32();
}
// Reads the little-endian 16-bit value at byte `at`. The tests use it for the name length at
// offset 26 and the extra length at offset 28 of a local header, and for the entry count at offset
// 10 of the end record.
std::uint16_t U16At(const std::string& bytes, std::size_t at) {
  LittleEndianReader r(std::string_view(bytes).substr(at, 2));
  return r.U16();
}

// Where an entry's data ends in the file, from its local header.
std::size_t DataEnd(const std::string& file, const TAbZipItem& item) {
  // A local header is 30 fixed bytes, then the name, then the extra block, then the packed data.
  // For a header at 0 with a 5-byte name, no extra and 7 packed bytes, the data ends at 0 + 30 + 5
  // + 0 + 7 = 42.
  const auto at = static_cast<std::size_t>(item.LocalHeaderOffset());
  // Checks that the offset really lands on a local header signature before its length fields are
  // trusted.
  EXPECT_EQ(U32At(file, at), 0x04034B50u) << item.StoredName();
  return at + 30 + U16At(file, at + 26) + U16At(file, at + 28) +
         static_cast<std::size_t>(item.PackedSize());
}

// Gives each test its own temporary folder. `dir_ / name` builds a path inside it, and the tests
// check the folder listing to see that no stray files are left.
class ZipWrite : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// An archive without entries is its end record alone, with the comment if it has one: an
// empty file is no ZIP archive. An existing one that nothing changed is left as it is.
TEST_F(ZipWrite, AnArchiveWithoutEntriesIsItsEndRecordAlone) {
  // The 22-byte end record: its 4-byte signature, followed by zero counts, zero directory size and
  // offset, and a zero comment length.
  const std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const std::string path = dir_ / "new.zip";
  {
    TAbZipArchive archive(path, FileMode::kCreate);
    // Saves an archive that has no items.
    archive.Save();
  }
  EXPECT_EQ(ReadFile(path), end_record);
  // Only the archive itself may be in the folder, so nothing temporary survives the save.
  EXPECT_EQ(FolderListing(dir_.Path()), std::vector<std::string>{"new.zip"});

  struct stat before {};
  // Takes the inode before the save: a save that wrote a new file and renamed it over the old one
  // would change it.
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  OpenFile(path)->Save();
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten although nothing changed";

  {
    auto archive = OpenFile(path);
    EXPECT_EQ(archive->Count(), 0);
    // Setting a comment is a change, so this save must rewrite the file even though it still has
    // no entries.
    archive->SetArchiveComment("yorum");
    archive->Save();
  }
  // The first 20 bytes stay as before. The comment length sits in the last two bytes of the record
  // (5, little-endian), and the text follows directly.
  EXPECT_EQ(ReadFile(path), end_record.substr(0, 20) + std::string("\x05\0yorum", 7));

  // An empty file taken for a new archive becomes one.
  const std::string empty = dir_.WriteFile("empty.zip", "");
  // A zero-byte file opened as an archive is expected to come out as the 22-byte end record.
  OpenFile(empty)->Save();
  EXPECT_EQ(ReadFile(empty), end_record);
}

// Adds three files from disk, one of them in a subfolder, saves, and reopens the archive to check
// names, sizes, the method and where each entry's bytes lie.
TEST_F(ZipWrite, AddedFilesReadBackWithTheirValues) {
  dir_.WriteFile("src/a.txt", "alpha");
  dir_.WriteFile("src/empty.txt", "");
  dir_.WriteFile("src/sub/b.txt", std::string(100000, 'b'));
  const std::string path = dir_ / "out.zip";
  {
    TAbZipArchive archive(path, FileMode::kCreate);
    InstallCompression(archive);
    archive.SetBaseDirectory(dir_ / "src");
    // Without soRecurse, the wildcard add would not reach sub/b.txt.
    archive.SetStoreOptions(archive.StoreOptions() + soRecurse);
    // The zero-byte empty.txt is included, so an entry with no data is written and read back too.
    archive.AddFiles("*.*", 0);
    archive.Save();
    // After a successful save, an added item is expected to be back at actNone, so a later save
    // does not add it again.
    EXPECT_EQ(archive.ItemList()[2]->Action(), actNone);
  }
  auto archive = OpenFile(path);
  EXPECT_EQ(NamesIn(*archive), (std::vector<std::string>{"a.txt", "empty.txt", "sub/b.txt"}));
  const auto& big = static_cast<const TAbZipItem&>(*archive->ItemList()[2]);
  EXPECT_EQ(big.UnpackedSize(), 100000);
  // Method 8 is deflate. 100000 repeated bytes must shrink below 1000, which shows the data really
  // went through the installed compressor.
  EXPECT_EQ(big.Method(), 8);
  EXPECT_LT(big.PackedSize(), 1000);
  const std::string file = ReadFile(path);
  // Each entry ends where the next begins, the last where the directory starts.
  EXPECT_EQ(DataEnd(file, static_cast<const TAbZipItem&>(*archive->ItemList()[0])),
            static_cast<std::size_t>(
                static_cast<const TAbZipItem&>(*archive->ItemList()[1]).LocalHeaderOffset()));
  // The last entry has no descriptor or padding after it, because the central directory starts
  // exactly where its data ends.
  EXPECT_EQ(DataEnd(file, big), archive->EndRecord().DirectoryOffset());
}

// The extended timestamp sub-field's data in an extra block, or nothing.
std::optional<std::string> ExtendedTimestampIn(const std::string& extra) {
  // Walks the sub-fields: each has a 2-byte id and a 2-byte size, then that many data bytes. The
  // walk stops once fewer than 4 bytes are left for another sub-field header.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t size = U16At(extra, at + 2);
    // 0x5455 is the extended timestamp id. Its data is returned as a string, so the tests compare
    // the flags byte and the 32-bit time together.
    if (U16At(extra, at) == 0x5455) return extra.substr(at + 4, size);
    at += 4 + size;
  }
  return std::nullopt;
}

// Writes a script, a read-only file and a symbolic link with the same fixed time, then archives
// them twice: once following links and once storing the link itself.
TEST_F(ZipWrite, EntriesCarryTheUnixModeAndTheExactTimeInBothHeaders) {
  const std::string script = dir_.WriteFile("src/tool.sh", "#!/bin/sh\n");
  // Mode 0750 must come back as 0100750: the regular-file type plus the same permission bits.
  ASSERT_EQ(::chmod(script.c_str(), 0750), 0);
  ASSERT_EQ(::chmod(dir_.WriteFile("src/ro.txt", "read only").c_str(), 0444), 0);
  // The link target is relative, so the stored link data is the bare text "tool.sh".
  ASSERT_EQ(::symlink("tool.sh", (dir_ / "src/link").c_str()), 0);
  // The access and modification times are both 1700000001 seconds with no nanoseconds.
  // AT_SYMLINK_NOFOLLOW stamps the link itself rather than the script.
  const timespec times[2] = {{1'700'000'001, 0}, {1'700'000'001, 0}};
  for (const char* name : {"src/tool.sh", "src/ro.txt", "src/link"})
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  const std::string path = dir_ / "out.zip";
  for (bool store_links : {false, true}) {
    SCOPED_TRACE(store_links ? "links as links" : "links followed");
    {
      // kCreate starts out.zip afresh on each pass. The archive lies outside src, so it never adds
      // itself.
      TAbZipArchive archive(path, FileMode::kCreate);
      InstallCompression(archive);
      archive.SetBaseDirectory(dir_ / "src");
      archive.SetStoreLinks(store_links);
      archive.AddFiles("*", 0);
      archive.Save();
    }
    const std::string file = ReadFile(path);
    auto archive = OpenFile(path);
    ASSERT_EQ(NamesIn(*archive), (std::vector<std::string>{"link", "ro.txt", "tool.sh"}));
    struct Expected {
      std::uint32_t mode;
      std::uint32_t dos;
      std::string data;
    } expected[] = {
        {store_links ? 0120777u : 0100750u, 0x20, store_links ? "tool.sh" : "#!/bin/sh\n"},
        {0100444, 0x21, "read only"},
        {0100750, 0x20, "#!/bin/sh\n"},
    };
    for (int i = 0; i < 3; ++i) {
      const auto& item = static_cast<const TAbZipItem&>(*archive->ItemList()[i]);
      SCOPED_TRACE(item.StoredName());
      // Host 3, with the version the entry needs in the low byte as before.
      EXPECT_EQ(item.VersionMadeBy(), 0x0314);
      // The Unix mode fills the high 16 bits of the external attributes and the DOS bits fill the
      // low 16. For ro.txt that is 0100444 << 16 | 0x21.
      EXPECT_EQ(item.ExternalAttributes(), expected[i].mode << 16 | expected[i].dos);
      EXPECT_EQ(item.UnixMode(), expected[i].mode);
      EXPECT_EQ(item.ModifiedUnixTime(), (UnixTimestamp{1'700'000'001, 0}));
      const std::string field("\x01\x01\xF1\x53\x65", 5);  // flags 1, 1700000001
      const std::vector<std::uint8_t>& central = item.CentralExtra().Buffer();
      EXPECT_EQ(ExtendedTimestampIn(std::string(central.begin(), central.end())), field);
      const auto at = static_cast<std::size_t>(item.LocalHeaderOffset());
      // The local extra block starts after the 30 fixed bytes and the name. Its length is the
      // 16-bit value at offset 28.
      const std::string local_extra =
          file.substr(at + 30 + U16At(file, at + 26), U16At(file, at + 28));
      EXPECT_EQ(ExtendedTimestampIn(local_extra), field);
      EXPECT_EQ(item.UnpackedSize(), static_cast<std::int64_t>(expected[i].data.size()));
      // CRC-32 starts from all ones and is complemented at the end, the same way Crc32Of does it
      // in the item tests.
      std::uint32_t crc = 0xFFFFFFFF;
      UpdateCrc32(crc, expected[i].data.data(), static_cast<std::int64_t>(expected[i].data.size()));
      EXPECT_EQ(item.Crc32(), ~crc);
    }
  }
}

// Builds an entry with extended timestamp and NTFS time sub-fields, then sets a new DOS date and
// time. The item is expected to drop both precise times from the central and local blocks, so its
// time comes from the DOS fields.
TEST_F(ZipWrite, ANewDosTimeDropsTheExactTimesThatWouldContradictIt) {
  // An entry another program wrote, with an NTFS field and an extended timestamp: once its
  // DOS time changes (its content renewed), neither may win over the new time.
  TAbZipItem item;
  // Flags 1 (modification time present) followed by the time 0x7FFFFFFF.
  const std::uint8_t extended[] = {1, 0xFF, 0xFF, 0xFF, 0x7F};
  item.CentralExtra().Put(0x5455, extended, sizeof extended);
  // The NTFS sub-field holds 4 reserved bytes, then tag 1 at offset 4 and size 24 at offset 6,
  // then the modification time's 8 bytes from offset 8.
  std::vector<std::uint8_t> ntfs(32, 0);
  ntfs[4] = 1;
  ntfs[6] = 24;
  ntfs[15] = 1;  // some time in the 1600s
  item.CentralExtra().Put(0x000A, ntfs.data(), static_cast<std::uint16_t>(ntfs.size()));
  item.LocalExtra().Put(0x5455, extended, sizeof extended);
  // The DOS date packs year minus 1980 in bits 9 to 15, the month in bits 5 to 8 and the day in
  // bits 0 to 4. Here that is 30, 6 and 1. The DOS time holds the hour in bits 11 to 15.
  const std::uint16_t date = (30 << 9) | (6 << 5) | 1;  // 2010-06-01 08:00:00
  const std::uint16_t time = 8 << 11;
  item.SetDosDate(date);
  item.SetDosTime(time);
  EXPECT_FALSE(item.CentralExtra().Has(0x5455));
  EXPECT_FALSE(item.CentralExtra().Has(0x000A));
  EXPECT_FALSE(item.LocalExtra().Has(0x5455));
  EXPECT_EQ(item.ModifiedUnixTime(), UnixTimeOfDos(date, time));
  // The same time again changes nothing.
  item.SetExtendedModifiedTime(1'234'567'890);
  item.SetDosTime(time);
  EXPECT_EQ(item.ModifiedUnixTime(), (UnixTimestamp{1'234'567'890, 0}));
  // A time the field cannot hold leaves it out.
  item.SetExtendedModifiedTime(-1);
  // The timestamp written above is removed, not left with a stale value.
  EXPECT_FALSE(item.CentralExtra().Has(0x5455));
}

// Marks both entries of a commented archive for deletion and saves. The file must shrink to an end
// record with zero entries that still carries the comment.
TEST_F(ZipWrite, DeletingEveryItemLeavesAnEmptyDirectoryAndTheComment) {
  const std::string path = dir_.WriteFile(
      "two.zip",
      test::AsText(test::BuildArchive({{"a", "1"}, {"b", "2"}}, BuildOptions().Comment("keep"))));
  auto archive = OpenFile(path);
  for (int i = 0; i < archive->Count(); ++i) archive->ItemList()[i]->SetAction(actDelete);
  // The delete marks are paired with the dirty flag, so the save rewrites the file.
  archive->SetIsDirty(true);
  archive->Save();
  EXPECT_EQ(archive->Count(), 0);
  const std::string file = ReadFile(path);
  // The 22-byte end record plus the 4 comment bytes: no local headers and no directory entries
  // remain.
  ASSERT_EQ(file.size(), 22u + 4);
  EXPECT_EQ(U32At(file, 0), 0x06054B50u);
  EXPECT_EQ(U16At(file, 10), 0);  // total entries
  EXPECT_EQ(file.substr(22), "keep");
}

// An entry made elsewhere: deflated with a data descriptor (flag bit 3), its local header with
// a timestamp sub-field that the central header lacks.
std::string ForeignArchive(const std::string& content) {
  // Builds a complete one-entry archive in memory: the local header, the deflated data, a data
  // descriptor, the central header and the end record, in that order.
  MemoryStream out;
  TAbZipItem item;
  item.SetStoredName("foreign.txt");
  item.SetMethod(8);
  // Bit 3 says the CRC and sizes also follow the data in a data descriptor.
  item.SetBitFlags(0x0008);
  MemoryStream plain(std::vector<std::uint8_t>(content.begin(), content.end()));
  MemoryStream packed;
  // Deflate's return value is taken as the entry's CRC.
  item.SetCrc32(Deflate(&plain, &packed, nullptr));
  item.SetUnpackedSize(static_cast<std::int64_t>(content.size()));
  item.SetPackedSize(static_cast<std::int64_t>(packed.Data().size()));
  const std::uint8_t stamp[5] = {1, 0x10, 0x20, 0x30, 0x40};
  // The timestamp goes only into the local extra block, so the copied entry's local header carries
  // something its central header lacks.
  item.LocalExtra().Put(0x5455, stamp, sizeof stamp);
  item.WriteLocalHeader(out);
  out.WriteBuffer(packed.Data().data(), static_cast<std::int64_t>(packed.Data().size()));
  item.WriteDataDescriptor(out);
  TAbZipDirectoryFileFooter footer;
  // The directory starts right after the header, the data and the descriptor.
  footer.SetDirectoryOffset(static_cast<std::uint64_t>(out.Position()));
  // The local block is emptied once the local header is out, before the central header is written.
  item.LocalExtra().Clear();
  item.WriteDirectoryEntry(out);
  // The directory size is the number of bytes from the directory offset to the current position.
  footer.SetDirectorySize(static_cast<std::uint64_t>(out.Position()) - footer.DirectoryOffset());
  footer.SetEntriesOnDisk(1);
  footer.SetTotalEntries(1);
  footer.SaveToStream(out);
  return std::string(out.Data().begin(), out.Data().end());
}

// Opens the foreign archive, adds a file and saves, so the foreign entry is copied into the new
// file.
TEST_F(ZipWrite, CopiedEntriesKeepTheirLocalExtraAndGetOneFreshDescriptor) {
  const std::string path = dir_.WriteFile("foreign.zip", ForeignArchive("copied data data data"));
  dir_.WriteFile("new.txt", "new");
  auto archive = OpenFile(path);
  archive->SetBaseDirectory(dir_.Path());
  archive->AddFiles("new.txt", 0);
  archive->Save();

  const std::string file = ReadFile(path);
  const auto& copied = static_cast<const TAbZipItem&>(*archive->ItemList()[0]);
  const auto& added = static_cast<const TAbZipItem&>(*archive->ItemList()[1]);
  const std::size_t header = static_cast<std::size_t>(copied.LocalHeaderOffset());
  // 9 bytes is the sub-field's 4-byte header plus its 5 data bytes, so the copied local extra
  // block holds exactly the original timestamp.
  ASSERT_EQ(U16At(file, header + 28), 9);  // the timestamp sub-field, whole
  // "foreign.txt" is 11 bytes, so the extra block starts at header + 30 + 11.
  EXPECT_EQ(U16At(file, header + 30 + 11), 0x5455);
  const std::size_t end = DataEnd(file, copied);
  // The copied entry keeps bit 3, so a descriptor must follow its data, starting with its
  // signature and then the CRC.
  EXPECT_EQ(U32At(file, end), 0x08074B50u);
  EXPECT_EQ(U32At(file, end + 4), copied.Crc32());
  // 16 bytes is the signature, the CRC and two 32-bit sizes. The next local header follows at
  // once, so the copy does not carry the old descriptor along with a new one.
  EXPECT_EQ(end + 16, static_cast<std::size_t>(added.LocalHeaderOffset()));
}

// Saves two password-protected entries, one deflated and one zero-byte stored. Each must be
// followed by exactly one 16-byte descriptor, with nothing doubled before the next header or the
// directory.
TEST_F(ZipWrite, NewEncryptedEntriesAreFollowedByExactlyOneDescriptor) {
  dir_.WriteFile("src/stored.bin", "");
  dir_.WriteFile("src/deflated.txt", std::string(5000, 'd'));
  const std::string path = dir_ / "secret.zip";
  TAbZipArchive archive(path, FileMode::kCreate);
  InstallCompression(archive);
  archive.SetPassword("pw");
  archive.SetBaseDirectory(dir_ / "src");
  archive.AddFiles("*.*", 0);
  archive.Save();

  const std::string file = ReadFile(path);
  ASSERT_EQ(archive.Count(), 2);
  const auto& first = static_cast<const TAbZipItem&>(*archive.ItemList()[0]);
  const auto& second = static_cast<const TAbZipItem&>(*archive.ItemList()[1]);
  // The test expects deflated.txt first. The empty stored.bin comes second with method 0.
  EXPECT_EQ(first.Method(), 8);
  EXPECT_EQ(second.Method(), 0);
  EXPECT_EQ(U32At(file, DataEnd(file, first)), 0x08074B50u);
  EXPECT_EQ(DataEnd(file, first) + 16, static_cast<std::size_t>(second.LocalHeaderOffset()));
  EXPECT_EQ(U32At(file, DataEnd(file, second)), 0x08074B50u);
  EXPECT_EQ(DataEnd(file, second) + 16, archive.EndRecord().DirectoryOffset());
}

// Archives behind a 504-byte prefix, with the old entry claiming disk 0 or disk 1. After adding a
// file, the prefix must stay in front and every stored offset must point at a real local header.
TEST_F(ZipWrite, AStubStaysInFrontAndOffsetsCountIt) {
  // The four-byte ELF magic followed by 500 filler bytes, 504 bytes in all.
  const std::string stub = std::string(
                               "\x7F"
                               "ELF",
                               4) +
                           std::string(500, 'e');
  for (bool entry_on_first_disk : {true, false}) {
    const std::string path = dir_.WriteFile(
        "sfx.zip",
        test::AsText(test::BuildArchive({{"old.txt", "old", entry_on_first_disk ? 0u : 1u}},
                                        BuildOptions().Prefix(stub))));
    dir_.WriteFile("added.txt", "added");
    {
      auto archive = OpenFile(path);
      archive->SetBaseDirectory(dir_.Path());
      archive->AddFiles("added.txt", 0);
      archive->Save();
    }
    const std::string file = ReadFile(path);
    EXPECT_EQ(file.substr(0, stub.size()), stub);
    auto archive = OpenFile(path);
    EXPECT_TRUE(archive->IsExecutable());
    ASSERT_EQ(archive->Count(), 2);
    for (int i = 0; i < 2; ++i) {
      const auto& item = static_cast<const TAbZipItem&>(*archive->ItemList()[i]);
      EXPECT_EQ(U32At(file, static_cast<std::size_t>(item.LocalHeaderOffset())), 0x04034B50u);
    }
    // Without an entry on the first disk to tell, the stub ran up to the old directory.
    const std::size_t stub_end = entry_on_first_disk ? stub.size() : stub.size() + 30 + 7 + 3;
    EXPECT_EQ(static_cast<const TAbZipItem&>(*archive->ItemList()[0]).LocalHeaderOffset(),
              static_cast<std::int64_t>(stub_end));
  }
}

// Aborts a save at its second progress report. The file on disk, the folder and the item offsets
// must be unchanged, and a later save without the handler must still work.
TEST_F(ZipWrite, AnAbortedSaveLeavesArchiveAndItemsAsTheyWere) {
  const std::string path = dir_.WriteFile(
      "keep.zip", test::AsText(test::BuildArchive({{"a", "first"}, {"b", "second"}})));
  const std::string before = ReadFile(path);
  dir_.WriteFile("c.txt", "third");
  auto archive = OpenFile(path);
  archive->SetBaseDirectory(dir_.Path());
  archive->AddFiles("c.txt", 0);
  // The aborted save must not leave new offsets in the items: a later save still reads entry b
  // from here.
  const auto offset_of_b = static_cast<TAbZipItem&>(*archive->ItemList()[1]).LocalHeaderOffset();
  int calls = 0;
  archive->OnArchiveProgress = [](TAbArchive*, std::uint8_t, bool&) {};
  archive->OnArchiveSaveProgress = [&](TAbArchive*, std::uint8_t, bool& abort) {
    // Sets abort on the second call only, so the save is stopped after it has begun writing.
    abort = ++calls == 2;
  };
  EXPECT_THROW(archive->Save(), EAbUserAbort);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FolderListing(dir_.Path()), (std::vector<std::string>{"c.txt", "keep.zip"}));
  // An item's offset is updated only by a save that completes.
  EXPECT_EQ(static_cast<TAbZipItem&>(*archive->ItemList()[1]).LocalHeaderOffset(), offset_of_b);

  archive->OnArchiveSaveProgress = nullptr;
  archive->Save();
  // The retry writes the pending add, so c.txt follows the two old entries.
  EXPECT_EQ(NamesIn(*OpenFile(path)), (std::vector<std::string>{"a", "b", "c.txt"}));
}

// Deletes a file after it was added but before the save. The save must skip it, report it once
// through OnProcessItemFailure, and drop it from both the item list and the written file.
TEST_F(ZipWrite, AFileThatCannotBeReadIsLeftOutAndReported) {
  dir_.WriteFile("src/stays.txt", "stays");
  dir_.WriteFile("src/vanishes.txt", "vanishes");
  const std::string path = dir_ / "out.zip";
  TAbZipArchive archive(path, FileMode::kCreate);
  InstallCompression(archive);
  archive.SetBaseDirectory(dir_ / "src");
  archive.AddFiles("*.txt", 0);
  ASSERT_TRUE(DeleteFile(dir_ / "src/vanishes.txt"));
  std::vector<std::string> failures;
  archive.OnProcessItemFailure = [&](TAbArchive*, TAbArchiveItem* item, TAbProcessType type,
                                     TAbErrorClass error_class, int code) {
    EXPECT_EQ(type, ptAdd);
    EXPECT_EQ(error_class, ecFileOpenError);
    // Zero is the code reported here for a file that is gone.
    EXPECT_EQ(code, 0);
    failures.push_back(item->StoredName());
  };
  archive.Save();
  EXPECT_EQ(failures, std::vector<std::string>{"vanishes.txt"});
  // The failed item is removed from the in-memory list as well, not only from the written file.
  EXPECT_EQ(NamesIn(archive), std::vector<std::string>{"stays.txt"});
  EXPECT_EQ(NamesIn(*OpenFile(path)), std::vector<std::string>{"stays.txt"});
}

// The writing process may write no more than a few KiB beyond the old archive's size: the save
// must fail, and the old archive must survive it, byte for byte, with no temporary file left.
TEST_F(ZipWrite, AFailingWriteLeavesTheOldArchiveIntact) {
  // The old archive is small and stays below the limit set in the child.
  const std::string path =
      dir_.WriteFile("old.zip", test::AsText(test::BuildArchive({{"a", std::string(3000, 'a')}})));
  const std::string before = ReadFile(path);
  // 200001 bytes: stored, they cannot fit under the 8192-byte limit.
  dir_.WriteFile("big.bin", std::string(200000, '\0') + "x");
  // The file size limit is set only in the child, so the parent can still read and check the
  // folder afterwards.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process, so the save sees the failure.
    std::signal(SIGXFSZ, SIG_IGN);
    // RLIMIT_FSIZE caps every file the child writes at 8192 bytes.
    const rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // 3 is left when the save neither finished nor threw a std::exception, 0 means the save
    // succeeded, and 1 means it threw.
    int status = 3;
    try {
      auto archive = OpenFile(path);
      archive->SetBaseDirectory(dir_.Path());
      // Stored, not deflated: 200000 zero bytes would deflate to almost nothing and stay under the
      // limit.
      archive->SetCompressionMethodToUse(smStored);
      archive->AddFiles("big.bin", 0);
      archive->Save();
      status = 0;
    } catch (const std::exception&) {
      status = 1;
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the save did not fail";
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FolderListing(dir_.Path()), (std::vector<std::string>{"big.bin", "old.zip"}));
}

// A save through a link replaces the file the link names and keeps its permission bits: an
// archive with content, and the empty file a new archive is opened with (or a user's), which is
// swapped for the new content rather than renamed over. Nothing else is left in the folder.
TEST_F(ZipWrite, ASaveKeepsPermissionsAndLinks) {
  // Two targets behind a link: an archive with one entry, and a zero-byte file. Each has its own
  // permission bits and its own expected names after the add.
  const struct {
    const char* what;
    std::string content;
    mode_t mode;
    std::vector<std::string> names;
  } cases[] = {
      {"an archive", test::AsText(test::BuildArchive({{"a", "first"}})), 0640, {"a", "b.txt"}},
      {"an empty file", "", 0604, {"b.txt"}},
  };
  dir_.WriteFile("b.txt", "second");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir_.WriteFile("real/archive.zip", c.content);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    const std::string link = dir_ / "link.zip";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    {
      auto archive = OpenFile(link);
      archive->SetBaseDirectory(dir_.Path());
      archive->AddFiles("b.txt", 0);
      archive->Save();
    }
    struct stat info {};
    // lstat looks at the link itself, which must still be a link after the save.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // Only the permission bits, 07777, are compared. The target must keep the mode it was given
    // above.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(NamesIn(*OpenFile(target)), c.names);
    // Only the target is left in real: no temporary file beside it.
    EXPECT_EQ(FolderListing(dir_ / "real"), std::vector<std::string>{"archive.zip"});
  }
}

// Loads an archive from a memory stream, adds an entry whose data comes from a second stream, and
// saves. The result must go back into the caller's stream and read back with both entries.
TEST_F(ZipWrite, AnArchiveOnACallersStreamIsRewrittenInIt) {
  MemoryStream stream(test::BuildArchive({{"a", "first"}}));
  TAbZipArchive archive(&stream, "memory.zip");
  InstallCompression(archive);
  archive.Load();
  // The first argument is the disk path and the second the stored name.
  auto item = NewZipItemForFile("from-stream", "from-stream");
  // actStreamAdd takes the entry's data from the archive's InStream instead of a disk file.
  item->SetAction(actStreamAdd);
  archive.ItemList().Add(std::move(item));
  MemoryStream input(std::vector<std::uint8_t>(4000, 's'));
  archive.SetInStream(&input);
  archive.SetIsDirty(true);
  archive.Save();
  // The archive still points at the caller's stream after the save.
  EXPECT_EQ(archive.Stream(), &stream);

  // Rereads a copy, so the check does not depend on the original stream's position.
  MemoryStream copy(stream.Data());
  TAbZipArchive reread(&copy, "memory.zip");
  reread.Load();
  EXPECT_EQ(NamesIn(reread), (std::vector<std::string>{"a", "from-stream"}));
  EXPECT_EQ(reread.ItemList()[1]->UnpackedSize(), 4000);
}

}  // namespace
}  // namespace kovlin
