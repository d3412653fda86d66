// Opening ZIP archives: the end record search, the kind checks, and ReadDirectory on archives
// built byte by byte, well-formed and broken.
#include "zip/zip_open.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/archive_bytes.h"
#include "zip/span_read_stream.h"
#include "zip/zip_archive.h"

namespace kovlin {
namespace {

using test::BuildArchive;
using test::BuildOptions;
using test::BuiltEntry;

const std::vector<BuiltEntry> kTwoEntries = {{"a.txt", "alpha"}, {"dir/b.txt", "bravo bravo"}};

std::int64_t EndRecordOf(const std::vector<std::uint8_t>& bytes) {
  MemoryStream stream(bytes);
  return FindEndOfCentralDirectory(stream);
}

struct Opened {
  std::unique_ptr<MemoryStream> stream;
  std::unique_ptr<TAbZipArchive> archive;
};

Opened Open(const std::vector<std::uint8_t>& bytes) {
  Opened opened;
  opened.stream = std::make_unique<MemoryStream>(bytes);
  opened.archive = std::make_unique<TAbZipArchive>(opened.stream.get(), "memory.zip");
  opened.archive->Load();
  return opened;
}

template <typename Failure>
void ExpectOpenFails(const std::vector<std::uint8_t>& bytes, const std::string& message) {
  MemoryStream stream(bytes);
  TAbZipArchive archive(&stream, "memory.zip");
  try {
    archive.ReadDirectory();
    ADD_FAILURE() << "expected " << message;
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), message);
  }
}

TEST(FindEndOfCentralDirectory, FindsRecordsWithCommentsOfEverySize) {
  for (std::size_t comment_length : {0u, 1u, 100u, 490u, 600u, 60000u, 65535u}) {
    const auto bytes =
        BuildArchive(kTwoEntries, BuildOptions().Comment(std::string(comment_length, 'c')));
    EXPECT_EQ(EndRecordOf(bytes), static_cast<std::int64_t>(bytes.size() - 22 - comment_length))
        << "comment of " << comment_length;
  }
}

TEST(FindEndOfCentralDirectory, AnArchiveOfOnlyAnEndRecordIsFound) {
  const auto bytes = BuildArchive({});
  ASSERT_EQ(bytes.size(), 22u);
  MemoryStream stream(bytes);
  stream.Seek(7, soBeginning);
  EXPECT_EQ(FindEndOfCentralDirectory(stream), 0);
  EXPECT_EQ(stream.Position(), 0);  // left at the record
  EXPECT_EQ(Open(bytes).archive->Count(), 0);
}

TEST(FindEndOfCentralDirectory, PassesOverASignatureWhoseCommentRunsPastTheEnd) {
  // A stray record in the comment claims a comment longer than what follows it; the real
  // record lies below it, far away (another window) or close by (the same window).
  const std::string stray = std::string("PK\x05\x06", 4) + std::string(16, '\0') + "\xFF\xFF";
  for (std::size_t before : {10u, 3000u}) {
    const std::string comment = std::string(before, 'x') + stray + "tail";
    const auto bytes = BuildArchive(kTwoEntries, BuildOptions().Comment(comment));
    EXPECT_EQ(EndRecordOf(bytes), static_cast<std::int64_t>(bytes.size() - 22 - comment.size()))
        << before << " bytes before the stray record";
    EXPECT_EQ(Open(bytes).archive->Count(), 2);
  }
}

TEST(FindEndOfCentralDirectory, NothingInDataWithoutARecord) {
  for (const std::string& text :
       {std::string(), std::string("PK"), std::string(21, 'z'), std::string(200000, 'z')}) {
    MemoryStream stream(std::vector<std::uint8_t>(text.begin(), text.end()));
    stream.Seek(3, soBeginning);
    EXPECT_EQ(FindEndOfCentralDirectory(stream), -1);
    EXPECT_EQ(stream.Position(), 3);
  }
}

TEST(CheckZipStream, TellsArchivesSpannedSetsAndOtherData) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    TAbArchiveType kind;
  };
  auto marker_first = BuildArchive(kTwoEntries);
  std::memcpy(marker_first.data(), "PK\x07\x08", 4);
  const std::vector<Case> cases = {
      {BuildArchive(kTwoEntries), kindZip},
      {BuildArchive(kTwoEntries, BuildOptions().DiskNumber(2)), kindSpannedZip},
      {marker_first, kindSpannedZip},
      {std::vector<std::uint8_t>(21, 'x'), kindUnknown},
      {std::vector<std::uint8_t>(3, 'x'), kindUnknown},
      {std::vector<std::uint8_t>(5000, 'x'), kindUnknown},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    stream.Seek(5, soBeginning);
    EXPECT_EQ(CheckZipStream(stream), c.kind);
    EXPECT_EQ(stream.Position(), 5);
  }
}

TEST(CheckSelfExtractingStream, WantsAnExecutableHeaderAndAnArchive) {
  const std::string elf(
      "\x7F"
      "ELF"
      "rest of a program",
      21);
  const std::string windows = "MZ and the rest of a program";
  struct Case {
    std::vector<std::uint8_t> bytes;
    TAbArchiveType kind;
  };
  const std::vector<Case> cases = {
      {BuildArchive(kTwoEntries, BuildOptions().Prefix(elf)), kindSelfExtractingZip},
      {BuildArchive(kTwoEntries, BuildOptions().Prefix(windows)), kindSelfExtractingZip},
      {BuildArchive(kTwoEntries), kindUnknown},
      {BuildArchive(kTwoEntries, BuildOptions().Prefix(windows).DiskNumber(1)), kindUnknown},
      {std::vector<std::uint8_t>(windows.begin(), windows.end()), kindUnknown},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    EXPECT_EQ(CheckSelfExtractingStream(stream), c.kind);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(ReadDirectory, ReadsEveryEntryWithItsValues) {
  const auto bytes = BuildArchive(kTwoEntries, BuildOptions().Comment("the comment"));
  Opened opened = Open(bytes);
  TAbZipArchive& archive = *opened.archive;
  ASSERT_EQ(archive.Count(), 2);
  const auto& second = static_cast<const TAbZipItem&>(*archive.ItemList()[1]);
  EXPECT_EQ(second.StoredName(), "dir/b.txt");
  EXPECT_EQ(second.UnpackedSize(), 11);
  EXPECT_EQ(second.Action(), actNone);
  EXPECT_EQ(second.LocalHeaderOffset(), 30 + 5 + 5);
  EXPECT_EQ(archive.ArchiveComment(), "the comment");
  EXPECT_FALSE(archive.IsExecutable());
  EXPECT_FALSE(archive.IsDirty());
  EXPECT_EQ(archive.Status(), statIdle);
}

TEST(ReadDirectory, AnEmptyStreamIsANewArchive) {
  MemoryStream stream;
  TAbZipArchive archive(&stream, "new.zip");
  archive.Load();
  EXPECT_EQ(archive.Count(), 0);
  EXPECT_EQ(archive.Status(), statIdle);
}

TEST(ReadDirectory, DataWithoutAnEndRecordIsNoArchive) {
  for (const std::string& text : {std::string(21, 'q'), std::string(70000, 'q')}) {
    MemoryStream stream(std::vector<std::uint8_t>(text.begin(), text.end()));
    TAbZipArchive archive(&stream, "bad.zip");
    try {
      archive.Load();
      ADD_FAILURE() << "opened " << text.size() << " bytes of no archive";
    } catch (const EAbZipInvalid& failure) {
      EXPECT_STREQ(failure.what(), "Invalid file - not a PKZip file");
    }
    EXPECT_EQ(archive.Status(), statInvalid);
  }
}

// A file that starts with a local header is a ZIP archive: without its end records it is a
// damaged one, and the message says where its last whole record ends.
TEST(ReadDirectory, AnArchiveWithoutUsableEndRecordsIsDamaged) {
  const auto sound = BuildArchive(kTwoEntries, BuildOptions().Comment("the comment"));
  const std::size_t directory = 2 * 30 + 5 + 5 + 9 + 11;  // the two local entries
  ASSERT_EQ(sound[directory], 'P');
  ASSERT_EQ(sound[directory + 1], 'K');
  ASSERT_EQ(sound[directory + 2], 1);
  const std::size_t end_record = sound.size() - 22 - 11;  // "the comment"
  const auto cut = [&sound](std::size_t length) {
    return std::vector<std::uint8_t>(sound.begin(), sound.begin() + length);
  };
  auto lying = sound;
  lying[end_record + 20] = 12;  // one byte more than the comment has
  struct Case {
    const char* damage;
    std::vector<std::uint8_t> bytes;
    std::string cause;
  };
  const std::string no_end = "no usable end of central directory record";
  const std::vector<Case> cases = {
      {"a lone signature",
       {0x50, 0x4B, 0x03, 0x04},
       no_end + "; the last whole record ends at byte 0 of 4"},
      {"cut in the first entry", cut(39), no_end + "; the last whole record ends at byte 0 of 39"},
      {"cut in the second entry", cut(50),
       no_end + "; the last whole record ends at byte 40 of 50"},
      {"cut in the directory", cut(directory + 50),
       no_end + "; the last whole record ends at byte " + std::to_string(directory) + " of " +
           std::to_string(directory + 50)},
      {"cut in the end record", cut(end_record + 10),
       no_end + "; the last whole record ends at byte " + std::to_string(end_record) + " of " +
           std::to_string(end_record + 10)},
      {"a comment length past the end", lying,
       no_end + "; the end record at byte " + std::to_string(end_record) +
           " announces a comment of 12 bytes where 11 follow; the last whole record ends at "
           "byte " +
           std::to_string(end_record) + " of " + std::to_string(sound.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    MemoryStream stream(c.bytes);
    EXPECT_EQ(CheckZipStream(stream), kindZip);
    TAbZipArchive archive(&stream, "cut.zip");
    try {
      archive.Load();
      ADD_FAILURE() << "opened a damaged archive";
    } catch (const EAbZipInvalid& failure) {
      EXPECT_EQ(std::string(failure.what()),
                "Damaged ZIP archive: the file is damaged or cut short (" + c.cause + ")");
      EXPECT_EQ(failure.ErrorCode(), AbNotZipFile);
    }
    EXPECT_EQ(archive.Status(), statInvalid);
  }
}

TEST(ReadDirectory, StubSizeIsTheFirstLocalHeaderOnTheFirstDisk) {
  const std::string stub = std::string("MZ", 2) + std::string(998, 's');
  const auto bytes =
      BuildArchive({{"on-disk-1", "xx", 1}, {"a", "aa"}, {"b", "bb"}}, BuildOptions().Prefix(stub));
  Opened opened = Open(bytes);
  EXPECT_TRUE(opened.archive->IsExecutable());
  // The entry claiming another disk stands first, at the stub's end, and does not count.
  EXPECT_EQ(opened.archive->StubSize(), 1000u + 30 + 9 + 2);

  const auto no_entry = BuildArchive({{"elsewhere", "x", 3}}, BuildOptions().Prefix(stub));
  EXPECT_EQ(Open(no_entry).archive->StubSize(), 0xFFFFFFFFu);
}

TEST(ReadDirectory, Zip64RecordsAreFollowedWhereverTheLocatorStands) {
  for (const std::string& gap : {std::string(), std::string(37, 'g')}) {
    const auto bytes = BuildArchive(kTwoEntries, BuildOptions().Zip64(gap));
    Opened opened = Open(bytes);
    ASSERT_EQ(opened.archive->Count(), 2) << gap.size() << " bytes of gap";
    EXPECT_EQ(opened.archive->EndRecord().TotalEntries(), 2u);
    EXPECT_EQ(opened.archive->EndRecord().DiskNumber(), 0u);
  }
}

// A field at its largest value is the Zip64 escape only where a locator stands before the end
// record; without one it is the value itself, except for disk numbers, which no set reaches.
TEST(ReadDirectory, AnEscapeWithoutALocatorIsTheValueItself) {
  const auto escaped = BuildArchive(kTwoEntries, BuildOptions().Zip64().DropLocator());
  ExpectOpenFails<EAbZipInvalid>(
      escaped, "Damaged ZIP archive: the end record at byte " +
                   std::to_string(escaped.size() - 22) +
                   " leaves its disk numbers to a Zip64 end record, but no Zip64 locator "
                   "precedes it");
  // Entries on this disk at 0xFFFF, without a locator: the count of 0 stands.
  std::vector<std::uint8_t> tiny = BuildArchive({});
  tiny[8] = tiny[9] = 0xFF;
  Opened opened = Open(tiny);
  EXPECT_EQ(opened.archive->Count(), 0);
}

// The last volume of a set is read through a span stream over the file: from a caller's stream
// it is refused. Its directory lies on the last volume here, so it opens; the entries' volume
// is missing, and going there fails with the file's name.
TEST(ReadDirectory, ASetIsReadThroughItsFileAndItsVolumes) {
  const auto bytes = BuildArchive(kTwoEntries, BuildOptions().DiskNumber(2));
  ExpectOpenFails<EAbZipBadSpanStream>(bytes, "Spanned archives must be opened as file streams");

  test::TempDir dir;
  const std::string path = dir.WriteFile("set.zip", test::AsText(bytes));
  TAbZipArchive archive(path, FileMode::kOpenRead);
  archive.Load();
  EXPECT_TRUE(archive.IsSpanned());
  EXPECT_EQ(archive.Count(), 2);
  auto* span = dynamic_cast<TAbSpanReadStream*>(archive.Stream());
  ASSERT_NE(span, nullptr);
  EXPECT_TRUE(span->IsSplit());
  EXPECT_EQ(span->LastImage(), 2u);
  try {
    span->SeekImage(0, 0);
    ADD_FAILURE() << "a missing volume opened";
  } catch (const FileOpenError& failure) {
    EXPECT_NE(std::string(failure.what()).find("set.z01"), std::string::npos) << failure.what();
  }
}

// Counts and places the archive declares are checked against its bytes: a directory claiming
// more entries than it holds, or lying outside the stream, fails with the engine's errors
// (and a count of 2^40 allocates nothing up front, or the sanitizers would say so).
TEST(ReadDirectory, DeclaredCountsAndOffsetsBeyondTheDataFail) {
  {
    MemoryStream stream(BuildArchive(kTwoEntries, BuildOptions().TotalEntries(5)));
    TAbZipArchive archive(&stream, "m.zip");
    EXPECT_THROW(archive.ReadDirectory(), EAbZipInvalid);
    EXPECT_EQ(archive.Count(), 2);  // what was read stays
  }
  ExpectOpenFails<EAbZipInvalid>(
      BuildArchive(kTwoEntries, BuildOptions().Zip64().TotalEntries(std::uint64_t{1} << 40)),
      "Damaged ZIP archive: the central directory at byte 90 holds 2 records where the end "
      "record counts 1099511627776; reading stopped at byte 196");
  // An offset past the end of the file names no place: a streaming writer leaves such a value
  // where it could not tell the offset, and the directory is found where the end records begin
  // (or fails with the offset when it is not there either).
  for (const auto& options : {BuildOptions().DirectoryOffset(0xFFFFFF00),
                              BuildOptions().Zip64().DirectoryOffset(0xFFFFFFFFFFFFFFF0)}) {
    Opened opened = Open(BuildArchive(kTwoEntries, options));
    ASSERT_EQ(opened.archive->Count(), 2);
    EXPECT_EQ(opened.archive->EndRecord().DirectoryOffset(), 90u);
    EXPECT_EQ(static_cast<const TAbZipItem&>(*opened.archive->ItemList()[1]).LocalHeaderOffset(),
              40);
  }
  auto moved = BuildArchive(kTwoEntries, BuildOptions().DirectoryOffset(0xFFFFFF00));
  moved[90] = 'Q';  // no directory where the end records begin
  ExpectOpenFails<EAbZipInvalid>(
      moved,
      "Damaged ZIP archive: the central directory is placed at byte 4294967040, past the end of "
      "the 218-byte file");
}

TEST(ReadDirectory, AnExtraFieldLongerThanTheFileCutsTheRecordShort) {
  auto bytes = BuildArchive({{"a.txt", "alpha"}});
  // The central header's extra length (offset 30 of the record) claims 60000 bytes.
  const std::size_t central = 30 + 5 + 5;
  ASSERT_EQ(bytes[central], 'P');
  bytes[central + 30] = 0x60;
  bytes[central + 31] = 0xEA;
  ExpectOpenFails<EAbZipInvalid>(bytes,
                                 "Damaged ZIP archive: the central record at byte 40 is cut short");
}

TEST(ReadDirectory, AProgressHandlerMayStopIt) {
  MemoryStream stream(BuildArchive(kTwoEntries));
  TAbZipArchive archive(&stream, "m.zip");
  std::vector<int> reported;
  archive.OnArchiveProgress = [&](TAbArchive*, std::uint8_t progress, bool& abort) {
    reported.push_back(progress);
    abort = progress >= 50;
  };
  EXPECT_THROW(archive.ReadDirectory(), EAbUserAbort);
  EXPECT_EQ(reported, std::vector<int>{50});
  EXPECT_EQ(archive.Status(), statInvalid);

  MemoryStream again(BuildArchive(kTwoEntries));
  TAbZipArchive patient(&again, "m.zip");
  reported.clear();
  patient.OnArchiveProgress = [&](TAbArchive*, std::uint8_t progress, bool&) {
    reported.push_back(progress);
  };
  patient.ReadDirectory();
  EXPECT_EQ(reported, (std::vector<int>{50, 100, 100}));
}

}  // namespace
}  // namespace kovlin
