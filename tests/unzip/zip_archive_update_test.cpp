// Saving changes to existing archives: freshened and replaced entries, written as new entries
// or, when their source fails, kept as they were; the file a save writes; the archive file that
// is never added into itself; archives that may not be written; comments too long to store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/utils/date_time.h"
#include "archive/utils/file_info.h"
#include "deflate/crc32.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/little_endian.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_save_support.h"
#include "unzip/extract_item.h"
#include "zip/zip_archive.h"
#include "zip/zip_constants.h"

namespace kovlin {
namespace {

using test::FolderListing;
using test::InstallCompression;
using test::NamesIn;
using test::OpenFile;
using test::ReadFile;

struct Failure {
  std::string name;
  TAbProcessType process_type;
  TAbErrorClass error_class;
  int error_code;
  bool operator==(const Failure&) const = default;
};

TAbZipItem& ItemAt(TAbArchive& archive, int index) {
  return static_cast<TAbZipItem&>(*archive.ItemList()[index]);
}

std::string ContentOf(TAbZipArchive& archive, int index) {
  MemoryStream content;
  ExtractZipItem(archive, ItemAt(archive, index), &content);
  return std::string(content.Data().begin(), content.Data().end());
}

// The archive of every file of a folder, as the zipper writes it.
void ZipFolder(const std::string& archive_path, const std::string& folder) {
  TAbZipArchive archive(archive_path, FileMode::kCreate);
  InstallCompression(archive);
  archive.SetBaseDirectory(folder);
  archive.AddFiles("*.*", 0);
  archive.Save();
}

// Opens the archive as the components do, with its base folder, recording item failures.
std::unique_ptr<TAbZipArchive> OpenRecording(const std::string& path, const std::string& base,
                                             std::vector<Failure>& failures) {
  auto archive = OpenFile(path);
  archive->SetBaseDirectory(base);
  archive->OnProcessItemFailure = [&failures](TAbArchive*, TAbArchiveItem* item,
                                              TAbProcessType type, TAbErrorClass error_class,
                                              int code) {
    failures.push_back({item->StoredName(), type, error_class, code});
  };
  return archive;
}

class ZipUpdate : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

enum class Source { kVanished, kAborted };

// Freshens or replaces the first of two entries, and makes its source fail during the save.
void FailRenewal(TAbArchiveAction action, Source source) {
  const std::string old_content = std::string(50000, 'o') + "old";
  test::TempDir dir;
  dir.WriteFile("src/a.txt", old_content);
  dir.WriteFile("src/b.txt", "b stays");
  const std::string path = dir / "a.zip";
  ZipFolder(path, dir / "src");
  const std::uint32_t old_crc = ItemAt(*OpenFile(path), 0).Crc32();

  dir.WriteFile("src/a.txt", std::string(60000, 'n') + "new");
  std::vector<Failure> failures;
  auto archive = OpenRecording(path, dir / "src", failures);
  if (action == actFreshen) {
    archive->FreshenIndex(0);
  } else {
    archive->ReplaceIndex(0);
  }
  ASSERT_EQ(archive->ItemList()[0]->Action(), action);
  if (source == Source::kVanished) {
    ASSERT_TRUE(DeleteFile(dir / "src/a.txt"));
  } else {
    archive->OnArchiveItemProgress = [](TAbArchive*, TAbArchiveItem*, std::uint8_t, bool& abort) {
      abort = true;
    };
  }
  archive->Save();
  EXPECT_EQ(failures, (std::vector<Failure>{{"a.txt", action == actFreshen ? ptFreshen : ptReplace,
                                             ecFileOpenError, 0}}));
  EXPECT_EQ(archive->ItemList()[0]->Action(), actNone);

  auto reread = OpenFile(path);
  InstallZipExtractionHooks(*reread);
  ASSERT_EQ(NamesIn(*reread), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ItemAt(*reread, 0).Crc32(), old_crc);
  EXPECT_TRUE(ContentOf(*reread, 0) == old_content) << "the old content is lost";
  EXPECT_EQ(ContentOf(*reread, 1), "b stays");
}

// The source of a freshened or replaced entry that vanishes, or whose deflation the user
// stops, costs that entry nothing: the old entry stays as it was, and the failure is reported.
TEST_F(ZipUpdate, AFreshenOrReplaceThatFailsKeepsTheOldEntry) {
  struct Case {
    const char* name;
    TAbArchiveAction action;
    Source source;
  } cases[] = {
      {"freshen, source vanished", actFreshen, Source::kVanished},
      {"replace, source vanished", actReplace, Source::kVanished},
      {"freshen, deflation stopped", actFreshen, Source::kAborted},
      {"replace, deflation stopped", actReplace, Source::kAborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailRenewal(c.action, c.source);
  }
}

// An entry another program wrote on Unix: a read-only mode in the external attributes, a
// timestamp in both extra blocks, owner fields, an old date. Stored, so it is easy to build.
std::string UnixArchive(const std::string& name, const std::string& content) {
  MemoryStream out;
  TAbZipItem item;
  item.SetStoredName(name);
  item.SetMethod(kMethodStored);
  item.SetHostSystem(kHostUnix);
  item.SetExternalAttributes(0100444u << 16);
  item.SetDosDate(0x1421);  // 1990-01-01
  item.SetDosTime(0);
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, content.data(), static_cast<std::int64_t>(content.size()));
  item.SetCrc32(~crc);
  item.SetUnpackedSize(static_cast<std::int64_t>(content.size()));
  item.SetPackedSize(static_cast<std::int64_t>(content.size()));
  const std::uint8_t stamp[5] = {1, 0x80, 0x5E, 0x9F, 0x25};
  const std::uint8_t owner[11] = {1, 4, 0xE8, 3, 0, 0, 4, 0xE8, 3, 0, 0};
  const std::uint8_t pkware_unix[12] = {0x80, 0x5E, 0x9F, 0x25, 0x80, 0x5E, 0x9F, 0x25};
  item.LocalExtra().Put(0x5455, stamp, sizeof stamp);
  item.LocalExtra().Put(0x7875, owner, sizeof owner);
  item.WriteLocalHeader(out);
  out.WriteBuffer(content.data(), static_cast<std::int64_t>(content.size()));
  item.CentralExtra().Put(0x5455, stamp, sizeof stamp);
  item.CentralExtra().Put(0x7875, owner, sizeof owner);
  item.CentralExtra().Put(0x000D, pkware_unix, sizeof pkware_unix);
  TAbZipDirectoryFileFooter footer;
  footer.SetDirectoryOffset(static_cast<std::uint64_t>(out.Position()));
  item.WriteDirectoryEntry(out);
  footer.SetDirectorySize(static_cast<std::uint64_t>(out.Position()) - footer.DirectoryOffset());
  footer.SetEntriesOnDisk(1);
  footer.SetTotalEntries(1);
  footer.SaveToStream(out);
  return std::string(out.Data().begin(), out.Data().end());
}

// New content makes a new entry: nothing of the old entry's writer may contradict it (a stale
// timestamp sub-field wins over the DOS time in most readers; a Unix read-only mode would
// come back with the new file).
TEST_F(ZipUpdate, AFreshenedOrReplacedEntryIsWrittenAsANewOne) {
  for (const TAbArchiveAction action : {actFreshen, actReplace}) {
    SCOPED_TRACE(action == actFreshen ? "freshen" : "replace");
    test::TempDir dir;
    const std::string path = dir.WriteFile("unix.zip", UnixArchive("notes.txt", "old notes"));
    const std::string source = dir.WriteFile("src/notes.txt", "new notes, longer");
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(source, info));

    std::vector<Failure> failures;
    auto archive = OpenRecording(path, dir / "src", failures);
    if (action == actFreshen) {
      archive->FreshenIndex(0);
    } else {
      archive->ReplaceIndex(0);
    }
    archive->Save();
    EXPECT_TRUE(failures.empty());

    auto reread = OpenFile(path);
    InstallZipExtractionHooks(*reread);
    const TAbZipItem& item = ItemAt(*reread, 0);
    EXPECT_EQ(ContentOf(*reread, 0), "new notes, longer");
    // A Unix entry of ours: the new file's mode and times, and no sub-field of the old writer
    // (its timestamp, its owner, its PKWARE Unix field).
    const std::optional<FileStatus> status = FileStatusOf(source);
    ASSERT_TRUE(status);
    EXPECT_EQ(item.HostSystem(), kHostUnix);
    EXPECT_EQ(item.ExternalAttributes(), status->mode << 16 | kAttrArchive);
    EXPECT_EQ(item.SystemAttributes() & kAttrReadOnly, 0u);
    const std::uint32_t dos = DateTimeToDos(info.modified);
    EXPECT_EQ(item.DosDate(), dos >> 16);
    EXPECT_EQ(item.DosTime(), dos & 0xFFFF);
    for (const std::uint16_t id : {0x7875, 0x000D})
      EXPECT_FALSE(item.CentralExtra().Has(id)) << std::hex << id;
    std::vector<std::uint8_t> stamp = {0x55, 0x54, 5, 0, 1};
    for (int shift = 0; shift < 32; shift += 8)
      stamp.push_back(static_cast<std::uint8_t>(status->modified >> shift));
    EXPECT_EQ(item.CentralExtra().Buffer(), stamp);
    const std::string file = ReadFile(path);
    const auto at = static_cast<std::size_t>(item.LocalHeaderOffset());
    LittleEndianReader local(std::string_view(file).substr(at, 30));
    local.Skip(26);
    const std::uint16_t name_length = local.U16();
    EXPECT_EQ(local.U16(), stamp.size()) << "the local header kept more than the new timestamp";
    EXPECT_EQ(file.substr(at + 30 + name_length, stamp.size()),
              std::string(stamp.begin(), stamp.end()));
  }
}

// The add search makes the base folder the current one; a save in the middle of it (AutoSave)
// still writes the archive that was opened, not a file of the same name in the base folder.
TEST_F(ZipUpdate, ASaveWritesTheFileNamedWhenTheArchiveWasOpened) {
  dir_.WriteFile("base/x.txt", "x");
  const std::string bystander = dir_.WriteFile("base/rel.zip", "not an archive of ours");
  dir_.MakeFolder("here");
  {
    const test::ScopedCurrentFolder in_here(dir_ / "here");
    TAbZipArchive archive("rel.zip", FileMode::kCreate);
    InstallCompression(archive);
    archive.SetBaseDirectory(dir_ / "base");
    archive.SetAutoSave(true);
    archive.AddFiles("*.txt", 0);
    EXPECT_FALSE(archive.IsDirty());
  }
  EXPECT_EQ(ReadFile(bystander), "not an archive of ours");
  EXPECT_EQ(NamesIn(*OpenFile(dir_ / "here/rel.zip")), std::vector<std::string>{"x.txt"});
  EXPECT_EQ(FolderListing(dir_ / "base"), (std::vector<std::string>{"rel.zip", "x.txt"}));
}

// Every save puts a new file in the archive's place; the add search, which saves after each
// addition here, still knows the archive when it meets it later in the same search.
TEST_F(ZipUpdate, AutoSaveNeverAddsTheArchiveIntoItself) {
  dir_.WriteFile("a.txt", "a");
  dir_.WriteFile("z.txt", "z");
  const std::string path = dir_ / "m.zip";
  TAbZipArchive archive(path, FileMode::kCreate);
  InstallCompression(archive);
  archive.SetBaseDirectory(dir_.Path());
  archive.SetAutoSave(true);
  archive.AddFiles("*.*", 0);
  EXPECT_EQ(NamesIn(archive), (std::vector<std::string>{"a.txt", "z.txt"}));
  archive.AddFiles("m.zip", 0);
  EXPECT_EQ(NamesIn(*OpenFile(path)), (std::vector<std::string>{"a.txt", "z.txt"}));
}

// A read-only archive is refused as writing into it would be refused, and stays as it was. The
// save runs in a child without the rights of root, which may write into any file.
TEST_F(ZipUpdate, SavingOverAReadOnlyArchiveIsRefused) {
  ZipFolder(dir_ / "ro.zip", dir_.MakeFolder("empty"));
  const std::string path = dir_ / "ro.zip";
  dir_.WriteFile("new.txt", "new");
  const std::string before = ReadFile(path);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 3;
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(4);
    try {
      auto archive = OpenFile(path);
      archive->SetBaseDirectory(dir_.Path());
      archive->AddFiles("new.txt", 0);
      archive->Save();
      status = 0;
    } catch (const FileOpenError&) {
      status = 1;
    } catch (const std::exception&) {
      status = 2;
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: saved, 2: another failure, 4: no unprivileged user";
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FolderListing(dir_.Path()), (std::vector<std::string>{"empty", "new.txt", "ro.zip"}));
}

TEST_F(ZipUpdate, ACommentTooLongForTheEndRecordIsRefused) {
  const std::string path = dir_ / "c.zip";
  {
    TAbZipArchive archive(path, FileMode::kCreate);
    archive.SetArchiveComment("short");
    archive.SetIsDirty(false);
    EXPECT_THROW(archive.SetArchiveComment(std::string(0x10000, 'c')), EAbZipFieldTooLong);
    EXPECT_EQ(archive.ArchiveComment(), "short");
    EXPECT_FALSE(archive.IsDirty());
    archive.SetArchiveComment(std::string(0xFFFF, 'c'));
    archive.Save();
  }
  EXPECT_EQ(OpenFile(path)->ArchiveComment(), std::string(0xFFFF, 'c'));
}

}  // namespace
}  // namespace kovlin
