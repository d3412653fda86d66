// Whole archives as sets of volumes: a split set written with a threshold and read back, a set
// that cannot be saved again, and a spanned set on a simulated removable drive whose disk
// changes are answered (or refused) through the prompt interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "platform/drives.h"
#include "platform/prompts.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_save_support.h"
#include "unzip/extract_item.h"
#include "zip/span_read_stream.h"
#include "zip/zip_archive.h"

namespace kovlin {
namespace {

namespace fs = std::filesystem;
using test::FilesBelow;
using test::InstallCompression;
using test::ReadFile;
using test::TempDir;

std::string Noise(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Incompressible files, so that the archive is as large as they are: about 250 KB.
std::map<std::string, std::string> WriteSources(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "src/f" + std::to_string(i) + ".bin";
    files[name.substr(4)] =
        Noise(static_cast<std::size_t>(4000 + i * 3001), static_cast<unsigned>(i));
    dir.WriteFile(name, files[name.substr(4)]);
  }
  files["text.txt"] = std::string(3000, 'x');  // deflates to almost nothing
  dir.WriteFile("src/text.txt", files["text.txt"]);
  return files;
}

// Saves every file below src/ into a new archive at path.
void WriteArchive(const TempDir& dir, const std::string& path, std::int64_t threshold) {
  TAbZipArchive archive(path, FileMode::kCreate);
  InstallCompression(archive);
  archive.SetSpanningThreshold(threshold);
  archive.SetBaseDirectory(dir / "src");
  archive.AddFiles("*.*", 0);
  archive.Save();
}

// Opens the archive and extracts everything below target; the failures are counted.
int ExtractAll(const std::string& archive_path, const std::string& target) {
  TAbZipArchive archive(archive_path, FileMode::kOpenRead);
  archive.Load();
  InstallZipExtractionHooks(archive);
  int failures = 0;
  archive.OnProcessItemFailure = [&](TAbArchive*, TAbArchiveItem*, TAbProcessType, TAbErrorClass,
                                     int) { ++failures; };
  fs::create_directories(target);
  archive.SetBaseDirectory(target);
  archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
  archive.ExtractFiles("*.*");
  return failures;
}

std::string Head(const std::string& path, std::size_t count) {
  return ReadFile(path).substr(0, count);
}

// Each entry's local header lies whole inside the volume its record names.
void ExpectWholeLocalHeaders(const std::string& archive_path) {
  TAbZipArchive archive(archive_path, FileMode::kOpenRead);
  archive.Load();
  for (int i = 0; i < archive.Count(); ++i) {
    const auto& item = static_cast<const TAbZipItem&>(*archive.ItemList()[i]);
    const std::string volume = ReadFile(item.StartDisk() == archive.EndRecord().DiskNumber()
                                            ? archive_path
                                            : SpanVolumeName(archive_path, item.StartDisk() + 1));
    const auto offset = static_cast<std::size_t>(item.LocalHeaderOffset());
    ASSERT_LE(offset + 30 + item.RawName().size(), volume.size()) << item.StoredName();
    EXPECT_EQ(volume.substr(offset, 4), "PK\x03\x04") << item.StoredName();
    EXPECT_EQ(volume.substr(offset + 30, item.RawName().size()), item.RawName());
  }
}

TEST(SplitSet, AThresholdGivesNumberedVolumesThatReadBack) {
  TempDir dir;
  const auto files = WriteSources(dir);
  const std::string path = dir / "out/a.zip";
  fs::create_directories(dir / "out");
  WriteArchive(dir, path, 100000);

  EXPECT_EQ(test::FolderListing(dir / "out"),
            (std::vector<std::string>{"a.z01", "a.z02", "a.zip"}));
  for (const char* volume : {"a.z01", "a.z02", "a.zip"}) {
    EXPECT_LE(fs::file_size(dir / ("out/" + std::string(volume))), 100000u) << volume;
  }
  EXPECT_EQ(fs::file_size(dir / "out/a.z01"), 100000u);  // filled up to the threshold
  EXPECT_EQ(Head(dir / "out/a.z01", 4), "PK\x07\x08");   // the spanning marker
  ExpectWholeLocalHeaders(path);

  TAbZipArchive archive(path, FileMode::kOpenRead);
  archive.Load();
  EXPECT_TRUE(archive.IsSpanned());
  EXPECT_EQ(archive.EndRecord().DiskNumber(), 2u);
  EXPECT_NE(dynamic_cast<TAbSpanReadStream*>(archive.Stream()), nullptr);
  std::set<std::uint32_t> disks;
  for (int i = 0; i < archive.Count(); ++i)
    disks.insert(static_cast<const TAbZipItem&>(*archive.ItemList()[i]).StartDisk());
  EXPECT_EQ(disks, (std::set<std::uint32_t>{0, 1, 2}));

  EXPECT_EQ(ExtractAll(path, dir / "x"), 0);
  EXPECT_EQ(FilesBelow(dir / "x"), files);
}

// A header that would cross the threshold starts the next volume, and the bytes of it that
// fitted are gone from the earlier one: every threshold around the first entry's end shows it.
TEST(SplitSet, AHeaderThatWouldStraddleTheThresholdMovesWhole) {
  TempDir dir;
  dir.WriteFile("src/a.bin", Noise(1000, 1));
  dir.WriteFile("src/b.bin", Noise(1000, 2));
  // The marker, a's header (30 + 5 of name + 9 of extended timestamp) and data: b's header
  // (44 bytes) starts at 1048.
  constexpr std::int64_t kHeader = 30 + 5 + 9;
  constexpr std::int64_t kSecondHeaderAt = 4 + kHeader + 1000;
  for (std::int64_t threshold = kSecondHeaderAt + 1; threshold < kSecondHeaderAt + kHeader;
       threshold += 4) {
    SCOPED_TRACE(threshold);
    const std::string path = dir / ("t" + std::to_string(threshold) + "/a.zip");
    fs::create_directories(fs::path(path).parent_path());
    WriteArchive(dir, path, threshold);
    EXPECT_EQ(fs::file_size(SpanVolumeName(path, 1)), static_cast<std::uintmax_t>(kSecondHeaderAt));
    ExpectWholeLocalHeaders(path);
    EXPECT_EQ(ExtractAll(path, dir / ("x" + std::to_string(threshold))), 0);
  }
}

// Whatever the threshold, each volume stays within it (every record here is smaller) and the
// set reads back: the boundary falls in turn into each header, each entry's data, the
// directory records and the end record, which then moves whole to a volume of its own.
TEST(SplitSet, EveryThresholdGivesASetThatReadsBack) {
  TempDir dir;
  const std::map<std::string, std::string> files = {{"a.bin", Noise(1000, 1)},
                                                    {"b.bin", Noise(900, 2)}};
  for (const auto& [name, content] : files) dir.WriteFile("src/" + name, content);
  for (std::int64_t threshold = 60; threshold < 2300; threshold += 10) {
    SCOPED_TRACE(threshold);
    const std::string folder = dir / ("t" + std::to_string(threshold));
    fs::create_directories(folder);
    WriteArchive(dir, folder + "/a.zip", threshold);
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_LE(fs::file_size(entry.path()), static_cast<std::uintmax_t>(threshold));
    ASSERT_EQ(ExtractAll(folder + "/a.zip", folder + "/x"), 0);
    EXPECT_EQ(FilesBelow(folder + "/x"), files);
    // Where a directory record (46 + 5 of name + 9 of extended timestamp) and the end record
    // (22) fit on one volume, the end record never stands alone: Info-ZIP's zip cannot join a
    // set whose last volume holds none of the directory.
    TAbZipArchive archive(folder + "/a.zip", FileMode::kOpenRead);
    archive.Load();
    if (threshold >= 60 + 22) {
      EXPECT_GT(archive.EndRecord().EntriesOnDisk(), 0u);
    }
  }
  // A threshold at which the end record would have been left alone, joined by Info-ZIP.
  const std::string folder = dir / "t130";
  const test::CommandResult joined = test::RunCommand(
      "zip -s 0 " + test::Quoted(folder + "/a.zip") + " --out " + test::Quoted(dir / "joined.zip") +
      " && unzip -tq " + test::Quoted(dir / "joined.zip"));
  EXPECT_EQ(joined.status, 0) << joined.output;
}

// Below the end record's 22 bytes no volume could hold it: it goes whole on a volume of its
// own, since a reader looks for it only in the last volume.
TEST(SplitSet, AThresholdBelowTheEndRecordLeavesItWhole) {
  TempDir dir;
  const std::map<std::string, std::string> files = {{"a.txt", "first text"}, {"b.txt", "second"}};
  for (const auto& [name, content] : files) dir.WriteFile("src/" + name, content);
  for (std::int64_t threshold : {1, 5, 21}) {
    SCOPED_TRACE(threshold);
    const std::string folder = dir / ("t" + std::to_string(threshold));
    fs::create_directories(folder);
    WriteArchive(dir, folder + "/a.zip", threshold);
    const std::string last = ReadFile(folder + "/a.zip");
    ASSERT_EQ(last.size(), 22u);
    EXPECT_EQ(last.substr(0, 4), "PK\x05\x06");
    ASSERT_EQ(ExtractAll(folder + "/a.zip", folder + "/x"), 0);
    EXPECT_EQ(FilesBelow(folder + "/x"), files);
  }
}

TEST(SplitSet, ASetThatFitsOnItsFirstVolumeIsAPlainArchive) {
  TempDir dir;
  dir.WriteFile("src/a.txt", "small");
  const std::string path = dir / "a.zip";
  WriteArchive(dir, path, 100000);
  EXPECT_EQ(test::FolderListing(dir.Path()), (std::vector<std::string>{"a.zip", "src"}));
  EXPECT_EQ(Head(path, 4), "PK00");
  EXPECT_EQ(test::RunCommand("unzip -t " + test::Quoted(path)).status, 0);
  TAbZipArchive archive(path, FileMode::kOpenRead);
  archive.Load();
  EXPECT_FALSE(archive.IsSpanned());
}

TEST(SplitSet, AnOpenedSetCannotBeSavedAndStaysAsItWas) {
  TempDir dir;
  WriteSources(dir);
  const std::string path = dir / "out/a.zip";
  fs::create_directories(dir / "out");
  WriteArchive(dir, path, 100000);
  const auto before = FilesBelow(dir / "out");
  dir.WriteFile("src/new.txt", "new");

  TAbZipArchive archive(path, FileMode::kOpenReadWrite);
  InstallCompression(archive);
  archive.Load();
  const int count = archive.Count();
  archive.SetBaseDirectory(dir / "src");
  archive.AddFiles("new.txt", 0);
  try {
    archive.Save();
    ADD_FAILURE() << "a set was saved";
  } catch (const EAbZipSpanOverwrite& failure) {
    EXPECT_STREQ(failure.what(), "Cannot update an existing spanned disk set");
  }
  EXPECT_FALSE(archive.IsDirty());
  EXPECT_EQ(FilesBelow(dir / "out"), before);
  // The pending addition was dropped with its action: nothing waits for a later save.
  for (int i = 0; i < archive.Count(); ++i) EXPECT_EQ(archive.ItemList()[i]->Action(), actNone);
  EXPECT_LE(archive.Count(), count + 1);
}

// --- Spanned sets on a removable drive ---

// A removable drive simulated by a folder: the disk in it is the folder's content, and changing
// disks moves the content out to a shelf and the chosen disk's content in. It reports the
// folder as removable and its room as its capacity less what its files take, and records each
// disk's label.
class FakeDrive : public Drives {
 public:
  FakeDrive(std::string root, std::int64_t capacity)
      : root_(std::move(root)), drive_(root_ + "/drive"), capacity_(capacity) {
    fs::create_directories(drive_);
  }

  const std::string& Folder() const { return drive_; }
  int CurrentDisk() const { return current_; }
  int DiskCount() const { return disks_; }
  const std::map<int, std::string>& Labels() const { return labels_; }

  void InsertBlank() { Insert(disks_); }
  // Takes the disk out: the drive's folder is gone until a disk is inserted.
  void Eject() {
    if (current_ < 0) return;
    fs::rename(drive_, Shelf(current_));
    current_ = -1;
  }
  void Insert(int disk) {
    if (disk == current_) return;
    Eject();
    if (fs::exists(Shelf(disk))) {
      fs::rename(Shelf(disk), drive_);
    } else {
      fs::create_directories(drive_);
    }
    current_ = disk;
    disks_ = std::max(disks_, disk + 1);
  }

  bool IsRemovable(const std::string& path) override { return Inside(path); }
  std::int64_t FreeSpace(const std::string& folder) override {
    if (!Inside(folder)) return 1LL << 40;
    if (!fs::is_directory(drive_)) return -1;
    return std::max<std::int64_t>(capacity_ - Used(), 0);
  }
  bool IsReady(const std::string& folder, bool) override {
    return Inside(folder) && fs::is_directory(drive_);
  }
  int SetVolumeLabel(const std::string& path, const std::string& label) override {
    if (!Inside(path)) return 1;
    labels_[current_] = label;
    return 0;
  }

 private:
  std::string Shelf(int disk) const { return root_ + "/disk" + std::to_string(disk); }
  bool Inside(const std::string& path) const { return path.rfind(drive_, 0) == 0; }
  std::int64_t Used() const {
    std::int64_t used = 0;
    if (!fs::is_directory(drive_)) return used;
    for (const auto& entry : fs::directory_iterator(drive_))
      used += static_cast<std::int64_t>(fs::file_size(entry.path()));
    return used;
  }

  std::string root_;
  std::string drive_;
  std::int64_t capacity_;
  int current_ = 0;
  int disks_ = 1;
  std::map<int, std::string> labels_;
};

// Answers the disk questions by changing the fake drive's disk, and records them. Cancels the
// question numbered cancel_at (from 0), when set, and answers the one numbered empty_at with
// an empty drive.
class DiskChanger : public Prompter {
 public:
  explicit DiskChanger(FakeDrive& drive) : drive_(drive) {}
  PromptAnswer Ask(const std::string& caption, const std::string& text,
                   PromptButtons buttons) override {
    EXPECT_EQ(caption, "Insert floppy");
    EXPECT_EQ(buttons, PromptButtons::kOkCancel);
    questions.push_back(text);
    if (cancel_at >= 0 && static_cast<int>(questions.size()) - 1 == cancel_at) {
      return PromptAnswer::kCancel;
    }
    if (empty_at >= 0 && static_cast<int>(questions.size()) - 1 == empty_at) {
      drive_.Eject();  // OK, with no disk in the drive: the question comes again
      return PromptAnswer::kOk;
    }
    const std::string numbered = "Insert disk number ";
    if (text == "Insert a blank floppy disk") {
      drive_.InsertBlank();
    } else if (text == "Insert the last disk in the spanned disk set") {
      drive_.Insert(drive_.DiskCount() - 1);
    } else if (text.rfind(numbered, 0) == 0) {
      drive_.Insert(std::stoi(text.substr(numbered.size())) - 1);
    } else {
      ADD_FAILURE() << "unexpected question " << text;
      return PromptAnswer::kCancel;
    }
    return PromptAnswer::kOk;
  }
  std::vector<std::string> questions;
  int cancel_at = -1;
  int empty_at = -1;

 private:
  FakeDrive& drive_;
};

class SpannedSet : public ::testing::Test {
 protected:
  SpannedSet() : drive_(dir_.Path(), 100000), changer_(drive_) {
    SetDrives(&drive_);
    SetPrompter(&changer_);
    files_ = WriteSources(dir_);
  }
  ~SpannedSet() override {
    SetPrompter(nullptr);
    SetDrives(nullptr);
  }
  std::string ArchivePath() const { return drive_.Folder() + "/a.zip"; }

  TempDir dir_;
  FakeDrive drive_;
  DiskChanger changer_;
  std::map<std::string, std::string> files_;
};

TEST_F(SpannedSet, IsWrittenDiskByDiskLabelledAndReadBack) {
  changer_.empty_at = 0;  // the first answer leaves the drive empty: asked again
  WriteArchive(dir_, ArchivePath(), 0);
  EXPECT_EQ(changer_.questions,
            (std::vector<std::string>{"Insert a blank floppy disk", "Insert a blank floppy disk",
                                      "Insert a blank floppy disk"}));
  changer_.empty_at = -1;
  EXPECT_EQ(drive_.DiskCount(), 3);
  EXPECT_EQ(drive_.Labels(), (std::map<int, std::string>{{1, "PKBACK# 001"}, {2, "PKBACK# 002"}}));

  // The first disk starts with the spanning marker; every disk holds the archive's name only.
  drive_.Insert(0);
  EXPECT_EQ(test::FolderListing(drive_.Folder()), std::vector<std::string>{"a.zip"});
  EXPECT_EQ(Head(ArchivePath(), 4), "PK\x07\x08");

  // Opened from the first disk, the set asks for the last one, then for each disk it reads.
  changer_.questions.clear();
  EXPECT_EQ(ExtractAll(ArchivePath(), dir_ / "x"), 0);
  EXPECT_EQ(FilesBelow(dir_ / "x"), files_);
  ASSERT_FALSE(changer_.questions.empty());
  EXPECT_EQ(changer_.questions.front(), "Insert the last disk in the spanned disk set");
  for (int disk = 1; disk <= 3; ++disk) {
    const std::string question =
        "Insert disk number " + std::to_string(disk) + " of the spanned disk set";
    EXPECT_NE(std::find(changer_.questions.begin(), changer_.questions.end(), question),
              changer_.questions.end())
        << question;
  }
}

TEST_F(SpannedSet, ACancelledBlankDiskQuestionAbortsTheSave) {
  changer_.cancel_at = 1;  // the second blank disk
  try {
    WriteArchive(dir_, ArchivePath(), 0);
    ADD_FAILURE() << "the save went on";
  } catch (const EAbUserAbort& abort) {
    EXPECT_STREQ(abort.what(), "Process aborted by user");
  }
  EXPECT_EQ(changer_.questions.size(), 2u);
}

TEST_F(SpannedSet, ACancelledDiskQuestionAbortsTheReading) {
  WriteArchive(dir_, ArchivePath(), 0);

  // The question for an earlier disk is cancelled: that entry fails with the abort and leaves
  // no file, and the others, asked for again, still come out.
  {
    TAbZipArchive archive(ArchivePath(), FileMode::kOpenRead);
    archive.Load();
    InstallZipExtractionHooks(archive);
    changer_.questions.clear();
    changer_.cancel_at = 0;
    std::vector<std::pair<std::string, int>> failures;
    archive.OnProcessItemFailure = [&](TAbArchive*, TAbArchiveItem* item, TAbProcessType,
                                       TAbErrorClass, int code) {
      failures.emplace_back(item->StoredName(), code);
    };
    fs::create_directories(dir_ / "y");
    archive.SetBaseDirectory(dir_ / "y");
    archive.ExtractFiles("*.*");
    const std::string first = archive.ItemList()[0]->StoredName();
    EXPECT_EQ(failures, (std::vector<std::pair<std::string, int>>{{first, AbUserAbort}}));
    EXPECT_EQ(changer_.questions.front(), "Insert disk number 1 of the spanned disk set");
    auto expected = files_;
    expected.erase(first);
    EXPECT_EQ(FilesBelow(dir_ / "y"), expected);
    changer_.cancel_at = -1;
  }

  // Opened from the first disk, the question for the last one is cancelled.
  drive_.Insert(0);
  changer_.questions.clear();
  changer_.cancel_at = 0;
  TAbZipArchive first(ArchivePath(), FileMode::kOpenRead);
  EXPECT_THROW(first.Load(), EAbUserAbort);
  EXPECT_EQ(first.Status(), statInvalid);
  EXPECT_EQ(changer_.questions,
            std::vector<std::string>{"Insert the last disk in the spanned disk set"});
}

TEST_F(SpannedSet, ASetThatFitsOnOneDiskIsAPlainArchive) {
  std::filesystem::remove_all(dir_ / "src");
  dir_.WriteFile("src/a.txt", "small");
  WriteArchive(dir_, ArchivePath(), 0);
  EXPECT_TRUE(changer_.questions.empty());
  EXPECT_EQ(Head(ArchivePath(), 4), "PK00");
  EXPECT_EQ(ExtractAll(ArchivePath(), dir_ / "x"), 0);
  EXPECT_EQ(ReadFile(dir_ / "x/a.txt"), "small");
}

}  // namespace
}  // namespace kovlin
