// Archives we update or write without entries, checked by the other archivers: an entry that
// Info-ZIP zip wrote on Unix and that we freshen or replace comes back as the new file (its
// content, its time, writable); an archive without entries is the one every writer makes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "components/zipper.h"
#include "platform/file_system.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Quoted;
using test::ReadFile;
using test::RunCommand;
using test::RunPython;

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

void SetModified(const std::string& path, std::time_t when) {
  const utimbuf times{when, when};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// What Python's zipfile sees of each entry: name, host system, extra block, DOS date and time,
// comment.
const char kPythonEntries[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.create_system, i.extra.hex() or "-", "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time, i.comment.decode() or "-")
)";

TEST(UpdateInterop, AFreshenedOrReplacedEntryOfZipComesBackAsTheNewFile) {
  for (const TAbStoreOption option : {soFreshen, soReplace}) {
    SCOPED_TRACE(option == soFreshen ? "freshen" : "replace");
    test::TempDir dir;
    const std::string source = dir.WriteFile("src/notes.txt", "old notes");
    dir.WriteFile("src/other.txt", "other");
    SetModified(source, LocalTime(2001, 2, 3, 4, 5, 6));
    const std::string archive = dir / "a.zip";
    ASSERT_EQ(RunCommand("cd " + Quoted(dir / "src") + " && zip -q -r ../a.zip . && " +
                         "printf 'a note\\n' | zip -q -c ../a.zip notes.txt")
                  .status,
              0);
    // Info-ZIP's Unix entry: host 3, its timestamp and owner sub-fields.
    const std::string before = RunPython(kPythonEntries, {archive}).output;
    ASSERT_NE(before.find("notes.txt 3 5554"), std::string::npos) << before;

    dir.WriteFile("src/notes.txt", "new notes, longer");
    SetModified(source, LocalTime(2020, 6, 15, 12, 34, 56));
    {
      TAbZipper zipper;
      zipper.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse, option});
      zipper.SetBaseDirectory(dir / "src");
      zipper.SetFileName(archive);
      zipper.AddFiles("notes.txt", 0);
      zipper.Save();
    }

    const test::CommandResult entries = RunPython(kPythonEntries, {archive});
    ASSERT_EQ(entries.status, 0) << entries.output;
    // Ours now: a Unix entry of ours, whose only sub-field is the extended timestamp of the new
    // file's time (none of Info-ZIP's: its old time, its owner); the comment stays.
    const auto modified = static_cast<std::uint32_t>(LocalTime(2020, 6, 15, 12, 34, 56));
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "5554050001%02x%02x%02x%02x", modified & 0xFF,
                  (modified >> 8) & 0xFF, (modified >> 16) & 0xFF, modified >> 24);
    EXPECT_NE(
        entries.output.find("notes.txt 3 " + std::string(stamp) + " 2020-06-15 12:34:56 a note\n"),
        std::string::npos)
        << entries.output;
    EXPECT_NE(entries.output.find("other.txt 3 5554"), std::string::npos) << entries.output;

    ASSERT_EQ(RunCommand("unzip -q -o " + Quoted(archive) + " -d " + Quoted(dir / "out")).status,
              0);
    EXPECT_EQ(ReadFile(dir / "out/notes.txt"), "new notes, longer");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "out/notes.txt").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u) << "extracted read-only";
    EXPECT_NE(info.st_mode & S_IRUSR, 0u);
    EXPECT_EQ(info.st_mtime, LocalTime(2020, 6, 15, 12, 34, 56));
    EXPECT_EQ(RunCommand("unzip -tq " + Quoted(archive)).status, 0);
  }
}

// The zip command on a folder with nothing to add writes what Python's zipfile writes for an
// archive without entries, byte for byte, and the other archivers take it.
TEST(UpdateInterop, AnArchiveWithoutEntriesIsTheOneEveryWriterMakes) {
  test::TempDir dir;
  dir.WriteFile("quiet/.hidden", "hidden files are not added");
  {
    TAbZipper zipper;
    zipper.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
    zipper.SetBaseDirectory(dir / "quiet");
    zipper.SetFileName(dir / "quiet.zip");
    zipper.AddFiles("*.*", 0);
    zipper.Save();
  }
  ASSERT_EQ(RunPython("import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').close()\n",
                      {dir / "python.zip"})
                .status,
            0);
  EXPECT_EQ(ReadFile(dir / "quiet.zip"), ReadFile(dir / "python.zip"));
  EXPECT_EQ(RunCommand("7zz t " + Quoted(dir / "quiet.zip")).status, 0);
  const test::CommandResult listed = RunCommand("bsdtar -tf " + Quoted(dir / "quiet.zip"));
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output, "");
  // Info-ZIP unzip knows it for what it is: a ZIP archive, empty (a warning, status 1).
  const test::CommandResult unzip = RunCommand("unzip -l " + Quoted(dir / "quiet.zip"));
  EXPECT_NE(unzip.output.find("zipfile is empty"), std::string::npos) << unzip.output;
}

}  // namespace
}  // namespace kovlin
