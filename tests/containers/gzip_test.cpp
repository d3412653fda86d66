// GZIP files built byte by byte here: the optional header fields, the content check, members
// that follow one another, trailers that do not match their data, and what a save writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/errors.h"
#include "containers/gzip_archive.h"
#include "containers/gzip_check.h"
#include "containers/gzip_item.h"
#include "deflate/crc32.h"
#include "platform/file_system.h"
#include "platform/stream.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

// Lays out value little-endian, as gzip stores it: 0x01020304 becomes the bytes 04 03 02 01.
std::string Little32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// The register starts all ones and the result is inverted, the CRC-32 that gzip's trailer and
// header CRC use.
std::uint32_t Crc32Of(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, data.data(), static_cast<std::int64_t>(data.size()));
  return ~crc;
}

// One member, its data in a single stored deflate block (at most 65535 bytes), laid out here
// rather than by the code under test. header_fields follow the ten fixed bytes as they are.
struct Member {
  std::string data;
  // The FLG byte goes out as given, so a test can set reserved bits or claim fields that
  // header_fields does not hold.
  std::uint8_t flags = 0;
  std::string header_fields = {};
  std::uint32_t mtime = 1600000000;
  std::int64_t crc_delta = 0;   // added to the true CRC-32 in the trailer
  std::int64_t size_delta = 0;  // added to the true size in the trailer

  std::string Bytes() const {
    // Fixed header: ID bytes 1f 8b, compression method 8 (deflate) and the flags, then mtime, an
    // extra-flags byte of 0 and the OS byte.
    std::string bytes = {'\x1f', '\x8b', '\x08', static_cast<char>(flags)};
    bytes += Little32(mtime) + std::string("\x00\x03", 2) + header_fields;
    const auto length = static_cast<std::uint16_t>(data.size());
    // A stored block header: 01 sets BFINAL with block type 00, then LEN and its ones' complement
    // NLEN, each little-endian; for 11 bytes that is 01 0B 00 F4 FF.
    bytes += {'\x01', static_cast<char>(length), static_cast<char>(length >> 8),
              static_cast<char>(~length), static_cast<char>(~length >> 8)};
    bytes += data;
    // The trailer holds the CRC-32 and then the size, each little-endian; each delta is added
    // before the value is cut to 32 bits.
    bytes += Little32(static_cast<std::uint32_t>(Crc32Of(data) + crc_delta));
    bytes += Little32(static_cast<std::uint32_t>(data.size() + size_delta));
    return bytes;
  }
};

// The header fields given followed by the header CRC: the low 16 bits of the CRC-32 of the
// whole header before it, as Member lays it out.
std::string WithHeaderCrc(std::uint8_t flags, const std::string& fields) {
  // Must match the first ten bytes Member writes, default mtime included, since the CRC covers
  // them; a Member built with other flags or mtime would fail the check.
  const std::string header = std::string("\x1f\x8b\x08", 3) + static_cast<char>(flags) +
                             Little32(1600000000) + std::string("\x00\x03", 2) + fields;
  const std::uint32_t crc = Crc32Of(header);
  return fields + static_cast<char>(crc & 0xFF) + static_cast<char>((crc >> 8) & 0xFF);
}

// A member whose one stored block is not its last: the file ends after it, where the next block
// should begin, as a file cut short does.
std::string CutAfterItsFirstBlock(const std::string& data) {
  std::string bytes = Member{data}.Bytes();
  // Byte 10 is the stored block's header; 00 clears BFINAL, so the inflater expects another block,
  // and dropping the eight trailer bytes leaves none.
  bytes[10] = '\x00';  // the block header after the ten fixed bytes: BFINAL clear
  return bytes.substr(0, bytes.size() - 8);
}

// A tar block whose header checksum passes, for the content check.
std::string TarBlock(const std::string& name) {
  std::string block(512, '\0');
  block.replace(0, name.size(), name);
  block.replace(100, 7, "0000644");
  block.replace(124, 11, "00000000000");
  block.replace(136, 11, "14000000000");
  block[156] = '0';
  // Sets the ustar magic and version 00 at offset 257.
  block.replace(257, 6, std::string("ustar\0", 6));
  block.replace(263, 2, "00");
  // The checksum is the byte sum with its own field counted as eight spaces, written as six octal
  // digits and a NUL, leaving the last byte a space.
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  block.replace(148, 7, std::string(field, 6) + '\0');
  return block + std::string(1024, '\0');
}

class GzipTest : public ::testing::Test {
 protected:
  // Opens the file as a plain gzip archive and lists it.
  std::unique_ptr<TAbGzipArchive> Open(const std::string& name, const std::string& bytes,
                                       bool tar_mode = false) {
    auto archive =
        std::make_unique<TAbGzipArchive>(dir_.WriteFile(name, bytes), FileMode::kOpenReadWrite);
    archive->SetHoldsTar(tar_mode);
    archive->SetPresentTarEntries(tar_mode);
    archive->Load();
    return archive;
  }
  test::TempDir dir_;
};

TEST_F(GzipTest, OptionalHeaderFieldsAreReadOrSkipped) {
  struct Case {
    const char* what;
    std::uint8_t flags;
    std::string fields;
    std::string name;
    std::string comment;
  };
  // A name field holding only its NUL gives unknown; in the full case the extra field is XLEN 6
  // and one subfield AB of length 2 holding xy, and the 28 bytes are those 8 plus two 10-byte
  // NUL-ended strings.
  const std::vector<Case> cases = {
      {"no name", 0, "", "unknown", ""},
      {"a name field that is empty", 0x08, std::string("\0", 1), "unknown", ""},
      {"name", 0x08, std::string("notes.txt\0", 10), "notes.txt", ""},
      {"extra, name, comment and header CRC", 0x02 | 0x04 | 0x08 | 0x10,
       WithHeaderCrc(0x02 | 0x04 | 0x08 | 0x10, std::string("\x06\x00"
                                                            "AB\x02\x00xy"
                                                            "dir/a.txt\0"
                                                            "a comment\0",
                                                            28)),
       "dir/a.txt", "a comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case has the same 11-byte content, so size, CRC-32 and mtime must come out the same
    // whatever fields come before the data.
    auto archive = Open("file.gz", Member{"the content", c.flags, c.fields}.Bytes());
    ASSERT_EQ(archive->Count(), 1);
    const auto& item = static_cast<const TAbGzipItem&>(*archive->ItemList()[0]);
    EXPECT_EQ(item.StoredName(), c.name);
    EXPECT_EQ(item.Comment(), c.comment);
    EXPECT_EQ(item.UnpackedSize(), 11);
    EXPECT_EQ(item.Crc32(), Crc32Of("the content"));
    EXPECT_EQ(item.Mtime(), 1600000000u);
    MemoryStream out;
    archive->ExtractEntryToStream(0, out);
    EXPECT_EQ(out.Size(), 11);
    EXPECT_NO_THROW(archive->TestEntry(0));
  }
}

TEST_F(GzipTest, AnEmptyMemberListsOneEmptyFileAndTestsClean) {
  // An empty member is a stored block with LEN 0 and a trailer whose CRC-32 and size are both
  // zero.
  auto archive = Open("empty.gz", Member{""}.Bytes());
  ASSERT_EQ(archive->Count(), 1);
  EXPECT_EQ(archive->ItemList()[0]->UnpackedSize(), 0);
  EXPECT_NO_THROW(archive->TestEntry(0));
  archive->ExtractEntryToFile(0, dir_ / "out");
  EXPECT_EQ(test::ReadFile(dir_ / "out"), "");
}

TEST_F(GzipTest, TheContentCheckTellsTarFromOtherDataAndRestoresThePosition) {
  struct Case {
    const char* what;
    std::string bytes;
    TAbArchiveType kind;
  };
  // Byte 2 is the compression method; any value but 8 makes the check refuse the file.
  std::string other_method = Member{"x"}.Bytes();
  other_method[2] = 7;
  // 1536 x's fail the tar checksum and stay gzip; after a bare header, the block byte ff carries
  // type bits 11, which deflate reserves, yet the kind is still gzip.
  const std::vector<Case> cases = {
      {"a tar", Member{TarBlock("inside.txt")}.Bytes(), kindGzippedTar},
      {"text", Member{"plain text"}.Bytes(), kindGzip},
      {"a tar header that fails its checksum", Member{std::string(1536, 'x')}.Bytes(), kindGzip},
      {"damaged deflate data", std::string("\x1f\x8b\x08\0\0\0\0\0\0\0\xff\xff", 12), kindGzip},
      // Its first header whole before the cut: a tar that ends early.
      {"a tar cut short", CutAfterItsFirstBlock(TarBlock("inside.txt")), kindGzippedTar},
      {"a tar cut inside its first header", Member{TarBlock("inside.txt")}.Bytes().substr(0, 300),
       kindGzip},
      {"another method", other_method, kindUnknown},
      {"a header cut short", std::string("\x1f\x8b\x08", 3), kindUnknown},
      {"no gzip at all", "PK\3\4 something", kindUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
    // Started two bytes in, the check must leave the position there.
    stream.SetPosition(2);
    EXPECT_EQ(CheckGzipStream(stream), c.kind);
    EXPECT_EQ(stream.Position(), 2);
  }
}

TEST_F(GzipTest, AHeaderThatFailsItsCrcOrSetsReservedFlagsIsRefusedWithItsPlace) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::string wrong_crc = WithHeaderCrc(0x02 | 0x08, std::string("a.txt\0", 6));
  // Flips the low bit of the stored CRC's high byte, so the header CRC no longer matches.
  wrong_crc.back() ^= 0x01;
  // Member{"first"} takes 10 header bytes, 5 block-header bytes, 5 data bytes and an 8-byte
  // trailer, so this second member starts at byte 28, the place the message names.
  const std::string second = Member{"second", 0x0A, wrong_crc}.Bytes();
  // Flag bits above 0x10 are reserved; an XLEN of 0xffff promises more extra bytes than the file
  // holds.
  const std::vector<Case> cases = {
      {"a header CRC that fails", Member{"content", 0x0A, wrong_crc}.Bytes(),
       "Invalid Gzip: the header of the member at byte 0 fails its CRC (stored 0x"},
      {"a second member's header CRC", Member{"first"}.Bytes() + second,
       "Invalid Gzip: the header of the member at byte 28 fails its CRC"},
      {"flag 0x20", Member{"content", 0x20}.Bytes(),
       "Invalid Gzip: the header of the member at byte 0 sets the reserved flag bits 0x20"},
      {"flags 0xC0", Member{"content", 0xC0}.Bytes(),
       "Invalid Gzip: the header of the member at byte 0 sets the reserved flag bits 0xC0"},
      {"an extra field longer than the file", Member{"", 0x04, "\xff\xff"}.Bytes(),
       "Invalid Gzip: the header of the member at byte 0 is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The kind is still gzip: the damage is reported by reading it, not as another kind.
    MemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(CheckGzipStream(stream), kindGzip);
    try {
      auto archive = Open("damaged.gz", c.bytes);
      MemoryStream out;
      archive->ExtractEntryToStream(0, out);
      ADD_FAILURE() << "the member was read";
    } catch (const EAbGzipException& failure) {
      // rfind at 0 checks that the message starts with the expected text; what follows, such as
      // the stored CRC value, may differ.
      EXPECT_EQ(std::string(failure.what()).rfind(c.message, 0), 0u) << failure.what();
      EXPECT_EQ(failure.ErrorCode(), 200);
    }
  }
}

TEST_F(GzipTest, DamageFailsTestAndExtractionWithItsErrorAndLeavesNoFile) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;  // the start of the error's text
  };
  Member flipped{"a rather longer content"};
  std::string flipped_bytes = flipped.Bytes();
  // Ten header bytes and five block-header bytes come first, so byte 20 is the sixth content byte
  // and the trailer's CRC no longer matches.
  flipped_bytes[20] ^= 0x01;  // a data byte
  // Member's arguments after the flags are header fields, mtime, CRC delta and size delta; with
  // both deltas set the CRC is reported first. Member{"content"} is 30 bytes, so 29 cuts the last
  // trailer byte; 65 keeps 50 of the 100 z's.
  const std::vector<Case> cases = {
      {"a flipped data byte", flipped_bytes, "Bad CRC"},
      {"a wrong CRC-32", Member{"content", 0, "", 0, 1}.Bytes(), "Bad CRC"},
      {"a wrong size", Member{"content", 0, "", 0, 0, 1}.Bytes(), "Bad File Size"},
      {"both wrong: the CRC-32 first", Member{"content", 0, "", 0, 1, 1}.Bytes(), "Bad CRC"},
      {"a trailer cut short", Member{"content"}.Bytes().substr(0, 29), "Invalid Gzip"},
      {"the second member damaged",
       Member{"first"}.Bytes() + Member{"second", 0, "", 0, 0, 3}.Bytes(), "Bad File Size"},
      {"deflate data that ends early", Member{std::string(100, 'z')}.Bytes().substr(0, 65),
       "Rizozoza inflate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = Open("damaged.gz", c.bytes);
    // Load lists one item even for a damaged member; the fault shows only when the entry is tested
    // or extracted.
    ASSERT_EQ(archive->Count(), 1);
    try {
      archive->TestEntry(0);
      ADD_FAILURE() << "the test passed";
    } catch (const std::exception& failure) {
      EXPECT_EQ(std::string(failure.what()).rfind(c.message, 0), 0u) << failure.what();
    }
    // A file standing at the target stays as it was.
    dir_.WriteFile("target/kept.txt", "old");
    EXPECT_ANY_THROW(archive->ExtractEntryToFile(0, dir_ / "target/kept.txt"));
    EXPECT_EQ(test::ReadFile(dir_ / "target/kept.txt"), "old");
    EXPECT_ANY_THROW(archive->ExtractEntryToFile(0, dir_ / "target/new.txt"));
    // After a failed extraction to a new name, the folder still holds only kept.txt.
    EXPECT_EQ(test::FolderListing(dir_ / "target"), std::vector<std::string>{"kept.txt"});
  }
}

TEST_F(GzipTest, MembersThatFollowOneAnotherAreOneContent) {
  // The item takes the first member's name; the name in the second header is not used.
  const std::string one = Member{"first part, ", 0x08, std::string("whole.txt\0", 10)}.Bytes();
  const std::string two = Member{"second part", 0x08, std::string("ignored\0", 8)}.Bytes();
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Neither trailing zeros nor bytes that begin no member count as content: size 23 is the 12
  // bytes of the first part plus 11 of the second.
  const std::vector<Case> cases = {
      {"two members", one + two},
      {"and zeros after them", one + two + std::string(100, '\0')},
      {"and bytes that begin no member", one + two + "trailing text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = Open("joined.gz", c.bytes);
    ASSERT_EQ(archive->Count(), 1);
    EXPECT_EQ(archive->ItemList()[0]->StoredName(), "whole.txt");
    // The listing describes what extraction writes, whatever the file's last bytes are.
    EXPECT_EQ(archive->ItemList()[0]->UnpackedSize(), 23);
    EXPECT_EQ(archive->ItemList()[0]->Crc32(), Crc32Of("first part, second part"));
    EXPECT_NO_THROW(archive->TestEntry(0));
    archive->ExtractEntryToFile(0, dir_ / "whole.txt");
    EXPECT_EQ(test::ReadFile(dir_ / "whole.txt"), "first part, second part");
  }
}

TEST_F(GzipTest, AMemberReadWithAHeaderCrcIsWrittenWithoutOne) {
  // The header CRC is checked when read (the member's fields pass it) and never written.
  TAbGzipItem item;
  MemoryStream header;
  // Flags 1e set header CRC, extra, name and comment; the 12 field bytes are XLEN 2 with xy, then
  // n.txt and c, each NUL-ended, followed by the low two bytes of the CRC-32 of all 22 header
  // bytes.
  const std::string raw = std::string("\x1f\x8b\x08\x1e\0\0\0\0\0\0", 10) + std::string(
                                                                                "\x02\x00xy"
                                                                                "n.txt\0"
                                                                                "c\0",
                                                                                12);
  const std::uint32_t crc = Crc32Of(raw);
  const std::string with_crc = raw + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
  header.WriteBuffer(with_crc.data(), static_cast<std::int64_t>(with_crc.size()));
  header.SetPosition(0);
  ASSERT_TRUE(item.ReadHeader(header));
  // ReadHeader also consumes the two CRC bytes, leaving the stream at its end.
  EXPECT_EQ(header.Position(), header.Size());
  MemoryStream written;
  item.WriteHeader(written);
  std::string bytes(static_cast<std::size_t>(written.Size()), '\0');
  written.SetPosition(0);
  written.ReadBuffer(bytes.data(), written.Size());
  // The written flags drop 0x02 and keep 0x1C, and the bytes after the fixed ten end with the
  // comment's NUL, with no CRC after it.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[3]), 0x04 | 0x08 | 0x10);
  EXPECT_EQ(bytes.substr(10), std::string("\x02\x00xy"
                                          "n.txt\0"
                                          "c\0",
                                          12));
}

TEST_F(GzipTest, APlainFileTakesOneFileAndSavesItWithItsNameAndTime) {
  dir_.WriteFile("src/a.txt", std::string(5000, 'a'));
  dir_.WriteFile("src/b.txt", "b");
  TAbGzipArchive archive(dir_ / "new.gz", FileMode::kCreate);
  archive.SetBaseDirectory(dir_ / "src");
  archive.AddFiles("a.txt", 0);
  try {
    archive.AddFiles("b.txt", 0);
    ADD_FAILURE() << "a second file was taken";
  } catch (const EAbGzipException& failure) {
    EXPECT_NE(std::string(failure.what()).find("one file only"), std::string::npos);
  }
  archive.Save();
  ASSERT_EQ(archive.Count(), 1);

  TAbGzipArchive reread(dir_ / "new.gz", FileMode::kOpenRead);
  reread.Load();
  ASSERT_EQ(reread.Count(), 1);
  const auto& item = static_cast<const TAbGzipItem&>(*reread.ItemList()[0]);
  EXPECT_EQ(item.StoredName(), "a.txt");
  EXPECT_EQ(item.UnpackedSize(), 5000);
  // The saved mtime is the source file's modification time as FileStatusOf reports it.
  EXPECT_EQ(static_cast<std::int64_t>(item.Mtime()), FileStatusOf(dir_ / "src/a.txt")->modified);
  EXPECT_NO_THROW(reread.TestEntry(0));
}

TEST_F(GzipTest, TarModeListsTheEntriesAndASaveRebuildsThem) {
  // The member holds one tar header of an empty file, listed by its own name in tar mode.
  auto archive = Open("box.tgz", Member{TarBlock("inside.txt")}.Bytes(), true);
  ASSERT_EQ(archive->Count(), 1);
  EXPECT_EQ(archive->ItemList()[0]->StoredName(), "inside.txt");
  dir_.WriteFile("src/added.txt", "added");
  archive->SetBaseDirectory(dir_ / "src");
  // In tar mode the added file becomes a second tar entry, so the save rewrites the tar with both
  // entries.
  archive->AddFiles("added.txt", 0);
  archive->Save();
  // The archive is released before its file is read back and opened again.
  archive.reset();

  archive = Open("box.tgz", test::ReadFile(dir_ / "box.tgz"), true);
  ASSERT_EQ(archive->Count(), 2);
  EXPECT_EQ(archive->ItemList()[1]->StoredName(), "added.txt");
  MemoryStream out;
  archive->ExtractEntryToStream(1, out);
  EXPECT_EQ(out.Size(), 5);

  // Without tar mode the same file is one file: the tar itself.
  archive->SetPresentTarEntries(false);
  // Turning tar presentation off after Load changes the listing at once: the tar is one item named
  // unknown, its size a whole number of 512-byte records.
  ASSERT_EQ(archive->Count(), 1);
  EXPECT_EQ(archive->ItemList()[0]->StoredName(), "unknown");
  EXPECT_EQ(archive->ItemList()[0]->UnpackedSize() % 512, 0);
}

}  // namespace
}  // namespace kovlin
