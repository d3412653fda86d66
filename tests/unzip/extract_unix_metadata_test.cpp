// What a ZIP made on Unix gives back: permission bits, symbolic links and exact times, for files
// and folders, beside the DOS attributes and time of entries made elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "archive/errors.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"

namespace kovlin {
namespace {

using test::BuildZip;
using test::Entry;
using test::LinkEntry;
using test::RawEntry;
using test::ReadFile;
using test::TempDir;
using test::UnixEntry;

using Failure = std::tuple<std::string, TAbErrorClass, int>;

// Extracts every entry under folder, restoring paths and creating folders. Each per-item failure
// is collected as stored name, error class and code, in the order reported, instead of ending the
// run.
struct Extraction {
  test::LoadedZip zip;
  std::vector<Failure> failures;

  Extraction(std::vector<RawEntry> entries, const std::string& folder)
      : zip(test::LoadZip(BuildZip(entries))) {
    zip.archive->SetBaseDirectory(folder);
    zip.archive->SetExtractOptions({eoCreateDirs, eoRestorePath});
    zip.archive->OnProcessItemFailure = [this](TAbArchive*, TAbArchiveItem* item, TAbProcessType,
                                               TAbErrorClass error_class, int code) {
      failures.emplace_back(item->StoredName(), error_class, code);
    };
  }
  void Run() { zip.archive->ExtractFiles("*"); }
};

// Uses lstat so a link is described itself rather than what it points to. It uses EXPECT rather
// than ASSERT because a function that returns a value cannot use ASSERT.
struct stat LinkStatus(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// readlink adds no terminating NUL, so the returned length bounds the string. A path that is not a
// link yields a marker text so a mismatch shows clearly.
std::string LinkTargetAt(const std::string& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? std::string("(no link)") : std::string(buffer, static_cast<size_t>(length));
}

// Appends to both records so the field is present whichever record the reader takes times from.
void WithExtra(RawEntry& entry, const std::string& extra) {
  entry.central.extra += extra;
  entry.local.extra += extra;
}

TEST(UnixModes, PermissionBitsComeBackWithoutSpecialBitsAndNeverLooser) {
  TempDir dir;
  // The umask can only be read by setting it, so it is set and at once restored. fresh is then the
  // mode a newly created file gets, for example 0644 under a 022 mask.
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  struct Case {
    const char* name;
    std::uint16_t made_by;
    std::uint32_t external;
    mode_t expected;
  };
  const mode_t fresh = 0666 & ~umask_now;
  // made_by 0x031E has host byte 3 (Unix), and 0x0014 has host byte 0 (MS-DOS). The Unix mode sits
  // in the top 16 bits of external and the DOS attributes in the low byte. Setuid and sticky, in
  // 04755 and 01777, are expected to come back dropped as 0755 and 0777.
  const Case cases[] = {
      {"script.sh", 0x031E, 0100755u << 16, 0755},
      {"key.pem", 0x031E, 0100600u << 16, 0600},  // replaces a 0644 file: never looser
      {"setuid.bin", 0x031E, 0104755u << 16, 0755},
      {"sticky.bin", 0x031E, 0101777u << 16, 0777},
      {"typeless.txt", 0x031E, 0640u << 16, 0640},
      // No permission bit is no mode: the attributes count, and they say read-only.
      {"no-permissions.txt", 0x031E, 0100000u << 16, fresh & ~0222},
      // Another host with a Unix type in the high bits: the mode counts; without one it does
      // not, and the attributes read from those bits (no owner-write) stand.
      {"dos-with-mode.sh", 0x0014, (0100750u << 16) | 0x20, 0750},
      {"dos-with-junk.txt", 0x0014, 0x00120020, fresh & ~0222},
      {"dos-read-only.txt", 0x0014, 0x21, fresh & ~0222},
  };
  // key.pem is planted as 0644, so the 0600 entry replacing it shows the stricter stored mode is
  // kept rather than the looser one standing there.
  dir.WriteFile("key.pem", "old");
  ASSERT_EQ(::chmod((dir / "key.pem").c_str(), 0644), 0);
  std::vector<RawEntry> entries;
  for (const Case& c : cases) {
    entries.push_back(Entry(c.name, c.name));
    entries.back().version_made_by = c.made_by;
    entries.back().external_attributes = c.external;
  }
  Extraction run(entries, dir.Path());
  run.Run();
  EXPECT_TRUE(run.failures.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(LinkStatus(dir / c.name).st_mode & 07777, c.expected) << c.name;
    EXPECT_EQ(ReadFile(dir / c.name), c.name);
  }
}

TEST(UnixModes, AFolderGetsItsModeAndTimeAfterItsEntries) {
  // A folder without write permission would refuse its own entries if stamped first.
  TempDir dir;
  // 040555 is a folder without write permission, and 040700 is one only its owner may use. Both
  // come first in the archive, yet their entries must be written into them before these modes are
  // applied.
  RawEntry folder = UnixEntry("locked/", "", 040555);
  WithExtra(folder, test::ExtendedTimestampField(1'600'000'000));
  RawEntry inner = UnixEntry("locked/inner/", "", 040700);
  WithExtra(inner, test::ExtendedTimestampField(1'500'000'000));
  Extraction run({folder, inner, UnixEntry("locked/inner/a.txt", "a", 0100644),
                  UnixEntry("locked/b.txt", "b", 0100644)},
                 dir.Path());
  run.Run();
  EXPECT_TRUE(run.failures.empty());
  EXPECT_EQ(ReadFile(dir / "locked/inner/a.txt"), "a");
  EXPECT_EQ(ReadFile(dir / "locked/b.txt"), "b");
  EXPECT_EQ(LinkStatus(dir / "locked").st_mode & 07777, 0555u);
  // The folder's time survives the files written into it later, because it is set after them.
  EXPECT_EQ(LinkStatus(dir / "locked").st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(LinkStatus(dir / "locked/inner").st_mode & 07777, 0700u);
  EXPECT_EQ(LinkStatus(dir / "locked/inner").st_mtim.tv_sec, 1'500'000'000);
  ::chmod((dir / "locked").c_str(), 0755);  // so the temporary folder can go
}

TEST(ExactTimes, ExtraFieldsWinOverTheDosTime) {
  // This is what an entry without time extra fields reports: its DOS date and time as Unix
  // seconds, with no fraction.
  const std::int64_t dos = UnixTimeOfDos(test::kSampleDosDate, test::kSampleDosTime)->seconds;
  // 2021-01-01 00:00:00 UTC and 0.1234567 s, as a FILETIME.
  const std::uint64_t file_time = (1'609'459'200ULL + 11'644'473'600ULL) * 10'000'000 + 1'234'567;
  struct Case {
    const char* name;
    std::string extra;
    UnixTimestamp expected;
  };
  // NTFS times count 100 ns ticks, so the 1,234,567 extra ticks are the 123,456,700 ns expected.
  // In "both", the NTFS field wins over the extended one holding 5. 2,208,988,800 exceeds
  // 2,147,483,647, so reading it as signed would go negative.
  const Case cases[] = {
      {"dos-only", "", {dos, 0}},
      {"extended", test::ExtendedTimestampField(1'234'567'890), {1'234'567'890, 0}},
      // Beyond 2038: the field is unsigned.
      {"extended-2040", test::ExtendedTimestampField(2'208'988'800u), {2'208'988'800, 0}},
      {"ntfs", test::NtfsTimesField(file_time), {1'609'459'200, 123'456'700}},
      {"both",
       test::ExtendedTimestampField(5) + test::NtfsTimesField(file_time),
       {1'609'459'200, 123'456'700}},
      // Flags that announce a time the field does not hold (a central record cut short).
      {"extended-without-time", std::string("\x55\x54\x01\x00\x01", 5), {dos, 0}},
      {"extended-access-only", std::string("\x55\x54\x05\x00\x02\x01\x02\x03\x04", 9), {dos, 0}},
  };
  std::vector<RawEntry> entries;
  for (const Case& c : cases) {
    entries.push_back(Entry(c.name, "x"));
    WithExtra(entries.back(), c.extra);
  }
  const test::LoadedZip zip = test::LoadZip(BuildZip(entries));
  // Items come back in archive order, so index i matches cases[i].
  for (int i = 0; i < zip.archive->Count(); ++i) {
    EXPECT_EQ(zip.Item(i).ModifiedUnixTime(), cases[i].expected) << cases[i].name;
  }

  // On disk to the nanosecond, for files and folders.
  TempDir dir;
  RawEntry file = Entry("file.txt", "x");
  WithExtra(file, test::NtfsTimesField(file_time));
  RawEntry folder = test::FolderEntry("folder/");
  WithExtra(folder, test::NtfsTimesField(file_time));
  // folder/a.txt is written into the folder after its entry, yet the folder must still end with
  // the stored nanosecond time.
  Extraction run({folder, file, Entry("folder/a.txt", "a")}, dir.Path());
  run.Run();
  for (const char* name : {"file.txt", "folder"}) {
    const struct stat info = LinkStatus(dir / name);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'609'459'200) << name;
    EXPECT_EQ(info.st_mtim.tv_nsec, 123'456'700) << name;
  }
}

TEST(SymbolicLinks, AreCreatedAsStoredWithTheirTimes) {
  TempDir dir;
  dir.WriteFile("was-a-file", "old");
  ASSERT_EQ(::symlink("elsewhere", (dir / "was-a-link").c_str()), 0);
  RawEntry timed = LinkEntry("timed", "target.txt");
  WithExtra(timed, test::ExtendedTimestampField(1'400'000'000));
  // was-a-file and was-a-link already stand at their names, so extraction has to replace a plain
  // file and an old link with the stored links.
  Extraction run(
      {Entry("target.txt", "the target"), timed, LinkEntry("sub/up", "../target.txt"),
       LinkEntry("absolute", "/nonexistent/place"), LinkEntry("was-a-file", "target.txt"),
       LinkEntry("was-a-link", "target.txt"), LinkEntry("dangling", "missing")},
      dir.Path());
  run.Run();
  EXPECT_TRUE(run.failures.empty());
  const std::pair<const char*, const char*> links[] = {{"timed", "target.txt"},
                                                       {"sub/up", "../target.txt"},
                                                       {"absolute", "/nonexistent/place"},
                                                       {"was-a-file", "target.txt"},
                                                       {"was-a-link", "target.txt"},
                                                       {"dangling", "missing"}};
  for (const auto& [name, target] : links) {
    EXPECT_TRUE(S_ISLNK(LinkStatus(dir / name).st_mode)) << name;
    EXPECT_EQ(LinkTargetAt(dir / name), target) << name;
  }
  // Read through the link: ../target.txt resolves from sub/ to the extracted target.txt.
  EXPECT_EQ(ReadFile(dir / "sub/up"), "the target");
  // lstat gives the link's own time, not that of the file it points to.
  EXPECT_EQ(LinkStatus(dir / "timed").st_mtim.tv_sec, 1'400'000'000);
}

TEST(SymbolicLinks, ThatCannotBeMadeAreItemFailuresThatLeaveNothing) {
  TempDir dir;
  dir.MakeFolder("folder/inside");
  RawEntry damaged = LinkEntry("damaged", "target.txt");
  damaged.central.crc ^= 1;
  damaged.local.crc = damaged.central.crc;  // both records declare the wrong CRC-32
  const std::string long_target(5000, 'a');
  // Each link fails for its own reason: a folder with contents stands at its name, the CRC-32 is
  // wrong in both records, or the target is empty, 5000 bytes long, or holds a NUL byte.
  Extraction run({LinkEntry("folder", "elsewhere"), damaged, LinkEntry("empty", ""),
                  LinkEntry("too-long", long_target), LinkEntry("nul", std::string("a\0b", 3))},
                 dir.Path());
  run.Run();
  // Every entry is reported in archive order, so one failure does not stop the entries after it.
  EXPECT_EQ(run.failures, (std::vector<Failure>{{"folder", ecFileCreateError, 0},
                                                {"damaged", ecRizozoza, AbBadCrc},
                                                {"empty", ecFileCreateError, 0},
                                                {"too-long", ecFileCreateError, 0},
                                                {"nul", ecFileCreateError, 0}}));
  // No failed link leaves anything behind, and the folder that blocked one keeps its contents.
  EXPECT_EQ(test::FolderListing(dir.Path()), std::vector<std::string>{"folder"});
  EXPECT_EQ(test::FolderListing(dir / "folder"), std::vector<std::string>{"inside"});
}

}  // namespace
}  // namespace kovlin
