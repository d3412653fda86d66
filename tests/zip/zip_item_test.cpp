// The ZIP entry: how names are encoded and decoded under the code pages, which versions and
// Zip64 sub-fields an entry gets, how its headers are written, and what it reads from archives
// made by other programs.
#include "zip/zip_item.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "deflate/crc32.h"
#include "platform/clock.h"
#include "platform/code_pages.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/little_endian.h"
#include "platform/stream.h"
#include "tests/support/bytes.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Concat;

// Standard CRC-32 of a byte string: start from all ones, update, then complement. Used for the
// Unicode Path field's CRC of the raw name.
std::uint32_t Crc32Of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return ~crc;
}

// Returns "(absent)" when the sub-field is missing, so one EXPECT_EQ can check both presence and
// content.
std::string FieldData(const TAbExtraField& extra, std::uint16_t id) {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (!extra.Get(id, data, size)) return "(absent)";
  return std::string(data, data + size);
}

// Turns the two exception types the loader throws into text with their message. Any other
// exception still propagates and fails the test.
std::string Failure(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAbZipInvalid& e) {
    return std::string("EAbZipInvalid: ") + e.what();
  } catch (const StreamError& e) {
    return std::string("StreamError: ") + e.what();
  }
  return "no failure";
}

// An item read back from the central header another item wrote.
void ReadBack(const TAbZipItem& written, TAbZipItem& read) {
  MemoryStream stream;
  // Writes the written item's central header into a fresh stream.
  written.WriteDirectoryEntry(stream);
  // The stream must be rewound, because loading reads from the current position, which is at the
  // end after the write.
  stream.SetPosition(0);
  read.LoadFromStream(stream);
}

// The Unicode Path sub-field's data for a name stored as raw bytes.
std::string UnicodePath(std::string_view raw, std::string_view utf8, std::uint8_t version = 1) {
  // Builds the 0x7075 sub-field data: a version byte, then the CRC-32 of the raw name bytes, then
  // the name in UTF-8. A reader checks the CRC against the stored name.
  Bytes data;
  LittleEndianWriter w(data);
  w.U8(version);
  w.U32(Crc32Of(raw));
  w.Bytes(utf8);
  return std::string(data.begin(), data.end());
}

// A central header as another program would write it, read into an item.
struct Written {
  // The name bytes exactly as stored in the header, not decoded.
  std::string raw;
  std::uint16_t flag = 0;
  // The host goes into the high byte of version made by. For example, 11 yields 0x0B14.
  std::uint8_t host = 0;
  std::vector<std::pair<std::uint16_t, std::string>> extra = {};
};

void LoadWritten(const Written& w, TAbZipItem& item) {
  TAbZipDirectoryFileHeader header;
  // Version made by: the host in the high byte and 20 in the low byte.
  header.SetVersionMadeBy(static_cast<std::uint16_t>(w.host << 8 | 20));
  header.SetVersionNeeded(20);
  header.SetBitFlags(w.flag);
  header.SetFileName(w.raw);
  for (const auto& [id, data] : w.extra) {
    header.ExtraField().Put(id, data.data(), static_cast<std::uint16_t>(data.size()));
  }
  MemoryStream stream;
  header.SaveToStream(stream);
  stream.SetPosition(0);
  // The header is saved into a stream and loaded back, so the item decodes it exactly as it would
  // from a real archive.
  item.LoadFromStream(stream);
}

// Each pair is an ANSI page followed by an OEM page.
const CodePagePair kTurkish{1254, 857};
const CodePagePair kRussian{1251, 866};
const CodePagePair kWestern{1252, 437};

TEST(TAbZipItem, NamesAreStoredInTheFirstFormThatHoldsEveryCharacter) {
  struct Case {
    const char* name;
    CodePagePair pages;
    std::string raw;
    std::uint8_t host;
    bool utf8_flag;
    bool unicode_path;
  };
  // The expected forms, in order: OEM bytes when the OEM page holds every character; ANSI bytes
  // with host 11 when only the ANSI page does; an OEM best fit such as ş to s; otherwise UTF-8
  // with flag bit 11. Every non-ASCII name also gets a Unicode Path sub-field.
  const Case cases[] = {
      {"dir/file.txt", kTurkish, "dir/file.txt", 0, false, false},
      {"şeker/çay.txt", kTurkish,
       "\x9F"
       "eker/\x87"
       "ay.txt",
       0, false, true},  // CP857
      {"ışık.txt", kTurkish, "\x8D\x9F\x8Dk.txt", 0, false, true},
      {"œuvre.txt", kWestern, "\x9Cuvre.txt", 11, false, true},        // 437 lacks œ; 1252 has it
      {"şeker.txt", kWestern, "seker.txt", 0, false, true},            // best fit in 437
      {"тест.txt", kRussian, "\xE2\xA5\xE1\xE2.txt", 0, false, true},  // CP866
      {"тест.txt", kTurkish, "тест.txt", 0, true, true},               // no page has it: UTF-8
      {"日本.txt", kRussian, "日本.txt", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.pages.ansi) + "/" +
                 std::to_string(c.pages.oem));
    // Sets the process code pages for this scope only, so each case runs under its own pair.
    ScopedCodePages pages(c.pages);
    TAbZipItem item;
    item.SetStoredName(c.name);
    EXPECT_EQ(item.StoredName(), c.name);
    EXPECT_EQ(item.RawName(), c.raw);
    EXPECT_EQ(item.HostSystem(), c.host);
    // 0x0800 is bit 11, the UTF-8 name flag.
    EXPECT_EQ((item.BitFlags() & 0x0800) != 0, c.utf8_flag);
    EXPECT_EQ(FieldData(item.CentralExtra(), 0x7075),
              c.unicode_path ? UnicodePath(c.raw, c.name) : "(absent)");

    // Read back under the same pages, and on a machine with other pages: the Unicode Path
    // sub-field or the UTF-8 flag keep the name intact.
    for (const CodePagePair reader_pages : {c.pages, kWestern}) {
      ScopedCodePages reader(reader_pages);
      TAbZipItem read;
      ReadBack(item, read);
      EXPECT_EQ(read.StoredName(), c.name) << "read with " << reader_pages.ansi;
    }
  }
}

// Info-ZIP unzip 6.0 rejects an entry with a data descriptor whose name comes from a Unicode
// Path sub-field, so such entries keep non-ASCII names in UTF-8, whether the descriptor bit was
// there first or arrives later (as it does when an entry is encrypted).
TEST(TAbZipItem, EntriesWithADataDescriptorKeepNonAsciiNamesInUtf8) {
  // With Turkish pages, ş is in CP857, so the name starts in OEM form.
  ScopedCodePages pages(kTurkish);
  TAbZipItem later;
  later.SetStoredName("şeker.txt");
  later.SetMethod(0);
  EXPECT_EQ(later.RawName(),
            "\x9F"
            "eker.txt");
  // 0x0009 sets bit 0 (encrypted) and bit 3 (descriptor). The item is expected to switch the raw
  // name to UTF-8 and add bit 11, giving 0x0809.
  later.SetBitFlags(0x0009);
  EXPECT_EQ(later.RawName(), "şeker.txt");
  EXPECT_EQ(later.BitFlags(), 0x0809);
  // 20 in the low byte and host 0 in the high byte.
  EXPECT_EQ(later.VersionMadeBy(), 20);
  // The raw name is now the UTF-8 bytes, so the Unicode Path CRC is taken over those same bytes.
  EXPECT_EQ(FieldData(later.CentralExtra(), 0x7075), UnicodePath("şeker.txt", "şeker.txt"));

  TAbZipItem first;
  // Setting bit 3 before the name makes the very first encoding UTF-8.
  first.SetBitFlags(0x0008);
  first.SetStoredName("ığdır.txt");
  EXPECT_EQ(first.RawName(), "ığdır.txt");
  EXPECT_EQ(first.BitFlags(), 0x0808);
  first.SetStoredName("plain.txt");  // ASCII stays as it is, without the flag
  EXPECT_EQ(first.RawName(), "plain.txt");
  EXPECT_EQ(first.BitFlags(), 0x0008);
  EXPECT_FALSE(first.CentralExtra().Has(0x7075));

  // Clearing the bit again (as compressing anew does) leaves the UTF-8 form alone.
  later.SetBitFlags(later.BitFlags() & 0x0800);
  EXPECT_EQ(later.RawName(), "şeker.txt");
}

TEST(TAbZipItem, NamesReadFromArchivesDecodeByTheFirstRuleThatApplies) {
  const std::string oem_cafe = "caf\x82.txt";   // é in CP437
  const std::string ansi_cafe = "caf\xE9.txt";  // é in CP1252; Θ in CP437
  // Builds the 0x554E sub-field: a 4-byte tag, a 32-bit count of UTF-16 units, then the units.
  // count_adjust makes the count disagree with the data that follows.
  auto nucx = [](std::u16string_view text, int count_adjust = 0) {
    Bytes data;
    LittleEndianWriter w(data);
    w.U32(0x5843554E);  // "NUCX"
    w.U32(static_cast<std::uint32_t>(text.size() + count_adjust));
    for (char16_t c : text) w.U16(static_cast<std::uint16_t>(c));
    return std::string(data.begin(), data.end());
  };
  struct Case {
    const char* what;
    CodePagePair pages;
    Written written;
    std::string expected;
  };
  // Each case isolates one decoding rule: the UTF-8 flag; bytes that are valid UTF-8; a Unicode
  // Path whose version and CRC match; NUCX; and the host deciding between OEM and ANSI. Equal
  // pages take the bytes as they are. A bad Unicode Path or NUCX falls back to the plain bytes.
  const Case cases[] = {
      {"UTF-8 flag", kWestern, {"şeker.txt", 0x0800}, "şeker.txt"},
      {"UTF-8 bytes without the flag", kWestern, {"şeker.txt"}, "şeker.txt"},
      {"OEM bytes, DOS host",
       kTurkish,
       {"\x9F"
        "eker.txt"},
       "şeker.txt"},
      {"OEM bytes, DOS host, Russian", kRussian, {"\xE2\xA5\xE1\xE2.txt"}, "тест.txt"},
      {"DOS host: OEM even for ANSI-looking bytes", kWestern, {ansi_cafe}, "cafΘ.txt"},
      {"Windows host, ANSI bytes", kWestern, {ansi_cafe, 0, 11}, "café.txt"},
      {"Windows host, bytes that only OEM has as letters", kWestern, {oem_cafe, 0, 11}, "café.txt"},
      {"Unix host, ANSI bytes", kWestern, {ansi_cafe, 0, 3}, "café.txt"},
      {"equal pages: as they are", {1252, 1252}, {ansi_cafe}, "café.txt"},
      {"Unicode Path with a matching CRC wins",
       kWestern,
       {oem_cafe, 0, 0, {{0x7075, UnicodePath(oem_cafe, "kafé.txt")}}},
       "kafé.txt"},
      {"Unicode Path with another name's CRC is ignored",
       kWestern,
       {oem_cafe, 0, 0, {{0x7075, UnicodePath("other", "kafé.txt")}}},
       "café.txt"},
      {"Unicode Path of another version is ignored",
       kWestern,
       {oem_cafe, 0, 0, {{0x7075, UnicodePath(oem_cafe, "kafé.txt", 2)}}},
       "café.txt"},
      {"Unicode Path too short is ignored",
       kWestern,
       {oem_cafe, 0, 0, {{0x7075, UnicodePath(oem_cafe, "k")}}},
       "café.txt"},
      {"UTF-8 flag beats Unicode Path",
       kWestern,
       {"plain.txt", 0x0800, 0, {{0x7075, UnicodePath("plain.txt", "other.txt")}}},
       "plain.txt"},
      {"NUCX", kWestern, {"x.txt", 0, 0, {{0x554E, nucx(u"тест.txt")}}}, "тест.txt"},
      {"NUCX whose count disagrees with its size",
       kWestern,
       {"x.txt", 0, 0, {{0x554E, nucx(u"тест.txt", 1)}}},
       "x.txt"},
  };
  for (const Case& c : cases) {
    ScopedCodePages pages(c.pages);
    TAbZipItem item;
    LoadWritten(c.written, item);
    // The name must match the expected result under the pages set for this case.
    EXPECT_EQ(item.StoredName(), c.expected) << c.what;
  }
}

TEST(TAbZipItem, ReadingSetsTheNativeDiskPathAndClearsTheMarks) {
  ScopedCodePages pages(kWestern);
  TAbZipItem item;
  item.SetAction(actAdd);
  item.SetTagged(true);
  // The stored name keeps the backslash as written. The disk path is expected to use / for both
  // separators.
  LoadWritten({"dir\\sub/file.txt"}, item);
  EXPECT_EQ(item.StoredName(), "dir\\sub/file.txt");
  EXPECT_EQ(item.DiskPath(), "dir/sub/file.txt");
  // Loading resets the action and tag set above, so a loaded item starts unmarked.
  EXPECT_EQ(item.Action(), actNone);
  EXPECT_FALSE(item.Tagged());
}

TEST(TAbZipItem, SettingANameDropsTheOldNameSubFields) {
  ScopedCodePages pages(kWestern);
  TAbZipItem item;
  // Host 11, with a NUCX placeholder and a Unicode Path, both of which the new name must remove.
  LoadWritten({"x.txt", 0, 11, {{0x554E, "NUCX...."}, {0x7075, UnicodePath("x.txt", "ü.txt")}}},
              item);
  item.SetStoredName("plain.txt");
  EXPECT_FALSE(item.CentralExtra().Has(0x554E));
  EXPECT_FALSE(item.CentralExtra().Has(0x7075));
  // The host is reset and the low byte of version made by cleared until the next refresh: an
  // entry only renamed keeps 0 there.
  EXPECT_EQ(item.VersionMadeBy(), 0x0000);
  item.SetMethod(0);
  // The method change refreshes version made by to 20, with host 0.
  EXPECT_EQ(item.VersionMadeBy(), 20);
}

// Version needed is 10 for a stored file and 20 for deflate, method 7, encryption or a folder. It
// is 45 once the packed size reaches 2^32.
TEST(TAbZipItem, VersionsFollowMethodFlagFolderAndZip64) {
  struct Case {
    const char* what;
    std::string name;
    std::uint32_t attributes;
    std::uint8_t method;
    std::uint16_t flag;
    std::int64_t packed;
    std::uint16_t needed;
  };
  const Case cases[] = {
      {"stored file", "a.txt", 0x20, 0, 0, 0, 10},
      {"deflated file", "a.txt", 0x20, 8, 0, 0, 20},
      {"method 7", "a.txt", 0x20, 7, 0, 0, 20},
      {"encrypted stored file", "a.txt", 0x20, 0, 0x0009, 12, 20},
      {"folder by name", "dir/", 0, 0, 0, 0, 20},
      {"folder by attribute", "dir", 0x10, 0, 0, 0, 20},
      {"Zip64", "big.bin", 0x20, 0, 0, 0x100000000, 45},
  };
  for (const Case& c : cases) {
    ScopedCodePages pages(kTurkish);
    TAbZipItem item;
    item.SetStoredName(c.name);
    item.SetExternalAttributes(c.attributes);
    item.SetPackedSize(c.packed);
    // The host is set before the method and flags, whose setters refresh the versions.
    item.SetHostSystem(11);
    item.SetMethod(c.method);
    item.SetBitFlags(c.flag);
    EXPECT_EQ(item.VersionNeeded(), c.needed) << c.what;
    // Host 11 in the high byte, and the low byte at least 20. A stored file gives 0x0B14 and Zip64
    // gives 0x0B2D.
    EXPECT_EQ(item.VersionMadeBy(), 0x0B00 | std::max<std::uint16_t>(20, c.needed)) << c.what;
  }
}

TEST(TAbZipItem, TheZip64SubFieldHoldsExactlyTheValuesThatDoNotFit) {
  TAbZipItem item;
  // A stored entry with no large values starts at version 10.
  item.SetMethod(0);
  EXPECT_EQ(item.VersionNeeded(), 10);

  item.SetPackedSize(0x100000000);
  // Only the compressed size overflows, so the field is that single 8-byte value: 0x100000000,
  // with its low 32 bits zero and its fifth byte 1.
  EXPECT_EQ(FieldData(item.CentralExtra(), 0x0001), std::string("\0\0\0\0\1\0\0\0", 8));
  EXPECT_EQ(item.DirectoryHeader().CompressedSize(), 0xFFFFFFFFu);
  EXPECT_EQ(item.VersionNeeded(), 45);
  item.SetPackedSize(10);
  // Shrinking the size removes the field and puts the value back in the header.
  EXPECT_FALSE(item.CentralExtra().Has(0x0001));
  EXPECT_EQ(item.DirectoryHeader().CompressedSize(), 10u);
  EXPECT_EQ(item.VersionNeeded(), 10);

  item.SetStartDisk(0xFFFE);
  EXPECT_FALSE(item.CentralExtra().Has(0x0001));
  EXPECT_EQ(item.DirectoryHeader().DiskNumberStart(), 0xFFFE);
  // 0xFFFF is the escape, so the disk number moves into the field as a 4-byte value even though it
  // would fit in 16 bits.
  item.SetStartDisk(0xFFFF);
  EXPECT_EQ(FieldData(item.CentralExtra(), 0x0001), std::string("\xFF\xFF\0\0", 4));
  EXPECT_EQ(item.DirectoryHeader().DiskNumberStart(), 0xFFFF);

  // All four, in their order: uncompressed, compressed, offset, disk.
  item.SetUnpackedSize(0xFFFFFFFF);
  item.SetPackedSize(0x1FFFFFFFF);
  item.SetLocalHeaderOffset(0x200000000);
  Bytes expected;
  LittleEndianWriter w(expected);
  w.U64(0xFFFFFFFF);
  w.U64(0x1FFFFFFFF);
  w.U64(0x200000000);
  w.U32(0xFFFF);
  EXPECT_EQ(FieldData(item.CentralExtra(), 0x0001), std::string(expected.begin(), expected.end()));
  // The offset is escaped in the header and only its wide value sits in the field.
  EXPECT_EQ(item.DirectoryHeader().RelativeOffset(), 0xFFFFFFFFu);

  // Read back, the wide values come from the sub-field.
  TAbZipItem read;
  ReadBack(item, read);
  EXPECT_EQ(read.UnpackedSize(), 0xFFFFFFFF);
  EXPECT_EQ(read.PackedSize(), 0x1FFFFFFFF);
  EXPECT_EQ(read.LocalHeaderOffset(), 0x200000000);
  EXPECT_EQ(read.StartDisk(), 0xFFFFu);
}

// Zip64 sub-fields that do not hold what the escapes promise.
TEST(TAbZipItem, AZip64SubFieldShortOfAPromisedValueFails) {
  // Builds the raw bytes of a central header with the given 32-bit sizes and Zip64 field data.
  auto central = [](std::uint32_t compressed, std::uint32_t uncompressed, const Bytes& zip64) {
    TAbZipDirectoryFileHeader header;
    header.SetCompressedSize(compressed);
    header.SetUncompressedSize(uncompressed);
    header.SetFileName("f");
    header.ExtraField().Put(0x0001, zip64.data(), static_cast<std::uint16_t>(zip64.size()));
    MemoryStream stream;
    header.SaveToStream(stream);
    return stream.Data();
  };
  // One 8-byte value, enough for exactly one escaped size.
  const Bytes one_value = {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};  // 2^33
  struct Case {
    const char* what;
    Bytes bytes;
    std::string expected;
  };
  // Two escapes need 16 bytes, and an escape with an empty field needs 8, so both run past the
  // field and fail as short reads. A value with its top bit set cannot fit a signed 64-bit size
  // and is rejected as invalid.
  const Case cases[] = {
      {"one escape, one value", central(5, 0xFFFFFFFF, one_value), "no failure"},
      {"two escapes, one value", central(0xFFFFFFFF, 0xFFFFFFFF, one_value),
       "StreamError: Stream read error"},
      {"escape, empty sub-field", central(0xFFFFFFFF, 5, {}), "StreamError: Stream read error"},
      {"value beyond 2^63", central(0xFFFFFFFF, 5, {0, 0, 0, 0, 0, 0, 0, 0x80}),
       "EAbZipInvalid: Invalid file - not a PKZip file"},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    TAbZipItem item;
    EXPECT_EQ(Failure([&] { item.LoadFromStream(stream); }), c.expected) << c.what;
  }
  MemoryStream stream(cases[0].bytes);
  TAbZipItem item;
  // Reloads the valid case to see which size comes from where.
  item.LoadFromStream(stream);
  EXPECT_EQ(item.UnpackedSize(), 0x200000000);
  // The uncompressed size was escaped and comes from the field, while the compressed size 5 comes
  // from the header.
  EXPECT_EQ(item.PackedSize(), 5);
}

// Some writers put every value into the Zip64 sub-field, escapes and all, even when it fits.
// Once the entry is written again the sub-field is rebuilt from what does not fit; the header
// fields must then hold the values themselves, not escapes pointing at nothing.
TEST(TAbZipItem, EscapesForValuesThatFitAreResolvedWhenTheEntryIsWrittenAgain) {
  // 28 bytes: three 64-bit values and a 32-bit disk number, filled in even though each would fit
  // the header.
  Bytes zip64;
  LittleEndianWriter w(zip64);
  w.U64(15498);  // uncompressed
  w.U64(2741);   // compressed
  w.U64(0);      // offset
  w.U32(0);      // disk
  TAbZipDirectoryFileHeader header;
  header.SetVersionMadeBy(45);
  header.SetVersionNeeded(45);
  header.SetMethod(8);
  header.SetCompressedSize(0xFFFFFFFF);
  header.SetUncompressedSize(0xFFFFFFFF);
  header.SetRelativeOffset(0xFFFFFFFF);
  header.SetDiskNumberStart(0xFFFF);
  header.SetFileName("a.txt");
  header.ExtraField().Put(0x0001, zip64.data(), 28);
  MemoryStream stream;
  header.SaveToStream(stream);
  stream.SetPosition(0);

  TAbZipItem item;
  // On loading, the sizes come from the field, since their header fields hold only escapes.
  item.LoadFromStream(stream);
  EXPECT_EQ(item.UnpackedSize(), 15498);
  EXPECT_EQ(item.PackedSize(), 2741);
  // Setting the disk and offset replaces the values that came from the field.
  item.SetStartDisk(0);
  item.SetLocalHeaderOffset(300);

  TAbZipItem again;
  ReadBack(item, again);
  const TAbZipDirectoryFileHeader& written = again.DirectoryHeader();
  // Every value fits now, so the rebuilt entry has no Zip64 field.
  EXPECT_FALSE(again.CentralExtra().Has(0x0001));
  EXPECT_EQ(written.UncompressedSize(), 15498u);
  EXPECT_EQ(written.CompressedSize(), 2741u);
  EXPECT_EQ(written.RelativeOffset(), 300u);
  EXPECT_EQ(written.DiskNumberStart(), 0);
  // Nothing needs Zip64 any more, so method 8 alone gives 20.
  EXPECT_EQ(written.VersionNeeded(), 20);
}

TEST(TAbZipItem, WritesItsLocalHeaderWithTheNameSubFieldsAndWithoutAStaleZip64) {
  ScopedCodePages pages(kTurkish);
  TAbZipItem item;
  // ş is in CP857, so the raw name is OEM bytes with a Unicode Path. Bit 3 stays clear below, so
  // no UTF-8 switch happens.
  item.SetStoredName("şeker.txt");
  item.SetMethod(8);
  item.SetBitFlags(0);
  item.SetDosTime(0x6B25);
  item.SetDosDate(0x5A8F);
  item.SetCrc32(0x11223344);
  item.SetPackedSize(100);
  item.SetUnpackedSize(200);
  // As copied from an old local header: a timestamp and a Zip64 sub-field no longer needed.
  const std::uint8_t timestamp[] = {0x01, 0x00, 0x00, 0x00, 0x00};
  // Sixteen zero bytes stand in for an old local Zip64 field. The sizes below fit, so it is no
  // longer needed.
  const std::uint8_t old_zip64[16] = {};
  item.LocalExtra().Put(0x5455, timestamp, 5);
  item.LocalExtra().Put(0x0001, old_zip64, 16);

  MemoryStream stream;
  item.WriteLocalHeader(stream);
  // Extra length 28 is the 9-byte timestamp plus the 4-byte header and 15 data bytes of the
  // Unicode Path: 1 version, 4 CRC and 10 UTF-8 bytes, since ş takes two. The old Zip64 field is
  // left out of the output.
  EXPECT_EQ(stream.Data(),
            Concat({
                {0x50, 0x4B, 0x03, 0x04},  // signature
                {0x14, 0x00},              // version needed 20
                {0x00, 0x00},              // flag
                {0x08, 0x00},              // method 8
                {0x25, 0x6B},              // time
                {0x8F, 0x5A},              // date
                {0x44, 0x33, 0x22, 0x11},  // crc-32
                {0x64, 0x00, 0x00, 0x00},  // compressed size 100
                {0xC8, 0x00, 0x00, 0x00},  // uncompressed size 200
                {0x09, 0x00},              // name length
                {0x1C, 0x00},              // extra length 28
                BytesOf("\x9F"
                        "eker.txt"),                                     // name in CP857
                {0x55, 0x54, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},  // timestamp, kept
                {0x75, 0x70, 0x0F, 0x00},  // Unicode Path, 15 bytes, from the central block
                {0x01},                    // version
                {0x9D, 0x5C, 0x2F, 0x9A},  // CRC-32 of the stored name bytes
                BytesOf("şeker.txt"),      // UTF-8
            }));
  EXPECT_TRUE(item.LocalExtra().Has(0x0001));  // the item's own block is left alone
}

// An entry of exactly 0xFFFFFFFF bytes does not fit: both local sizes are escaped and the local
// Zip64 sub-field holds both; the central header escapes the one that does not fit.
TEST(TAbZipItem, AnEntryOfExactlyTheEscapeGoesToZip64) {
  // The uncompressed size is exactly the escape value, and the packed size is small.
  TAbZipItem item;
  item.SetStoredName("big");
  item.SetUnpackedSize(0xFFFFFFFF);
  item.SetPackedSize(0x1000);
  item.SetMethod(8);
  EXPECT_EQ(item.VersionNeeded(), 45);

  MemoryStream local_stream;
  item.WriteLocalHeader(local_stream);
  local_stream.SetPosition(0);
  TAbZipLocalFileHeader local;
  local.LoadFromStream(local_stream);
  // The local header escapes both sizes, and its Zip64 field carries both, even though the
  // compressed size alone would fit.
  EXPECT_EQ(local.CompressedSize(), 0xFFFFFFFFu);
  EXPECT_EQ(local.UncompressedSize(), 0xFFFFFFFFu);
  EXPECT_EQ(local.VersionNeeded(), 45);
  // The uncompressed size comes first, then the compressed size 0x1000.
  EXPECT_EQ(FieldData(local.ExtraField(), 0x0001),
            std::string("\xFF\xFF\xFF\xFF\0\0\0\0\x00\x10\0\0\0\0\0\0", 16));

  // The central header escapes only the value that does not fit, so its field holds only the
  // uncompressed size.
  EXPECT_EQ(item.DirectoryHeader().UncompressedSize(), 0xFFFFFFFFu);
  EXPECT_EQ(item.DirectoryHeader().CompressedSize(), 0x1000u);
  EXPECT_EQ(FieldData(item.CentralExtra(), 0x0001), std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8));

  MemoryStream descriptor;
  item.WriteDataDescriptor(descriptor);
  // 24 bytes: signature, CRC and two 8-byte sizes.
  EXPECT_EQ(descriptor.Size(), 24);
  item.SetUnpackedSize(0xFFFFFFFE);
  MemoryStream short_descriptor;
  item.WriteDataDescriptor(short_descriptor);
  // With both sizes under the escape, the descriptor falls back to two 4-byte sizes: 16 bytes.
  EXPECT_EQ(short_descriptor.Size(), 16);
}

TEST(TAbZipItem, AttributesAndFolders) {
  struct Case {
    const char* what;
    std::string name;
    std::uint8_t host;
    std::uint32_t external;
    bool folder;
    std::uint32_t system;
  };
  // On host 3, the attributes come from the Unix mode: type 04 means folder (0x10), and a mode
  // without write permission gives read-only (0x01). The DOS low bits and a trailing / lose to the
  // Unix type. On other hosts the DOS bits or a trailing separator decide.
  const Case cases[] = {
      {"DOS file", "a.txt", 0, 0x21, false, 0x21},
      {"DOS folder", "dir", 0, 0x10, true, 0x10},
      {"name ending in /", "dir/", 0, 0x00, true, 0x00},
      {"name ending in \\", "dir\\", 0, 0x00, true, 0x00},
      // A Unix type outranks the DOS bits, whichever way they disagree.
      {"Unix folder mode whatever the low bits", "d", 3, (040755u << 16) | 0x01, true, 0x10},
      {"Unix read-only file with the folder bit", "f", 3, (0100444u << 16) | 0x10, false, 0x01},
      {"Unix file type named like a folder", "f/", 3, 0100644u << 16, false, 0x00},
      {"Unix mode on a DOS host", "f", 0, (0100644u << 16) | 0x20, false, 0x00},
  };
  for (const Case& c : cases) {
    TAbZipItem item;
    item.SetStoredName(c.name);
    item.SetHostSystem(c.host);
    item.SetExternalAttributes(c.external);
    EXPECT_EQ(item.IsFolder(), c.folder) << c.what;
    EXPECT_EQ(item.SystemAttributes(), c.system) << c.what;
  }
}

TEST(TAbZipItem, TimesAndEncryptionLiveInTheHeader) {
  TAbZipItem item;
  // 2025-04-15 13:25:10 packs to date (45 << 9) | (4 << 5) | 15 = 0x5A8F and time (13 << 11) | (25
  // << 5) | 5 = 0x6B25. The seconds are stored halved, so they must be even to come back exactly.
  item.SetModifiedAt(EncodeDateTime({2025, 4, 15, 13, 25, 10}));
  EXPECT_EQ(item.DirectoryHeader().LastModFileDate(), 0x5A8F);
  EXPECT_EQ(item.DirectoryHeader().LastModFileTime(), 0x6B25);
  EXPECT_EQ(item.ModifiedAt(), EncodeDateTime({2025, 4, 15, 13, 25, 10}));
  item.SetEncrypted(true);  // the base's flag: not what a ZIP entry reports
  EXPECT_FALSE(item.IsEncrypted());
  // Bit 0 of the flags is what the entry reports as encryption.
  item.SetBitFlags(0x0001);
  EXPECT_TRUE(item.IsEncrypted());
}

TEST(ZipStoredNameFor, TurnsDiskPathsIntoStoredNames) {
  struct Case {
    std::string path;
    TAbStoreOptions options;
    std::string expected;
  };
  // soRemoveDots drops leading ../ parts, soStripDrive drops the leading /, and soStripPath keeps
  // only the file name. A backslash always becomes /, and a lone / is kept.
  const Case cases[] = {
      {"../../a/b.txt", {soRemoveDots}, "a/b.txt"},
      {"../../a/b.txt", {}, "../../a/b.txt"},
      {"/home/user/a/b.txt", {soStripDrive}, "home/user/a/b.txt"},
      {"/home/user/a/b.txt", {soStripPath}, "b.txt"},
      {"a/b\\c.txt", {}, "a/b/c.txt"},
      {"/", {}, "/"},
  };
  for (const Case& c : cases) {
    // The arguments are the path, DOS mode off, no base folder, and the options of the case.
    EXPECT_EQ(ZipStoredNameFor(c.path, false, "", c.options), c.expected) << c.path;
  }
}

TEST(ZipStoredNameFor, DosModeTakesRelativePathsBelowTheBaseFolder) {
  test::TempDir dir;
  dir.WriteFile("sub/f.txt", "x");
  // The relative path is resolved below the base folder, and the leading / of the result is
  // dropped.
  EXPECT_EQ(ZipStoredNameFor("sub/f.txt", true, dir.Path(), {}),
            dir.Path().substr(1) + "/sub/f.txt");
}

TEST(NewZipItemForFile, MakesADeflatedEntryWithItsExpandedDiskPath) {
  // The .. is expected to be resolved, so the disk path becomes /tmp/x.txt.
  auto item = NewZipItemForFile("/tmp/../tmp/x.txt", "x.txt");
  EXPECT_EQ(item->Method(), 8);
  EXPECT_EQ(item->BitFlags(), 0);
  EXPECT_EQ(item->PackedSize(), 0);
  EXPECT_EQ(item->Crc32(), 0u);
  EXPECT_EQ(item->DiskPath(), "/tmp/x.txt");
  EXPECT_EQ(item->StoredName(), "x.txt");
  EXPECT_EQ(item->LocalHeaderOffset(), 0);
  EXPECT_EQ(item->VersionNeeded(), 20);
}

// The central directory of an archive from another program, found the simple way: the last end
// record signature, then the Zip64 record through the locator when the end record needs it.
std::vector<std::unique_ptr<TAbZipItem>> ReadCentralDirectory(const std::string& path) {
  FileStream file(path, FileMode::kOpenRead);
  const std::int64_t size = file.Size();
  // An end record with the largest possible comment is 22 + 65535 bytes, so 70000 bytes from the
  // end always contains it.
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::min<std::int64_t>(size, 70000)));
  const std::int64_t tail_start = size - static_cast<std::int64_t>(tail.size());
  file.SetPosition(tail_start);
  file.ReadBuffer(tail.data(), static_cast<std::int64_t>(tail.size()));
  std::int64_t end = -1;
  // Scans backwards from the last offset where a 22-byte record still fits, so the last signature
  // in the file is taken.
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (tail[i] == 0x50 && tail[i + 1] == 0x4B && tail[i + 2] == 0x05 && tail[i + 3] == 0x06) {
      end = tail_start + static_cast<std::int64_t>(i);
      break;
    }
  }
  EXPECT_GE(end, 0);
  TAbZipDirectoryFileFooter footer;
  file.SetPosition(end);
  footer.LoadFromStream(file);
  // The Zip64 locator takes the 20 bytes just before the end record. It gives where the Zip64
  // record lies, and that record then supplies the wide offset and count.
  if (footer.NeedsZip64()) {
    std::vector<std::uint8_t> bytes(20);
    file.SetPosition(end - 20);
    file.ReadBuffer(bytes.data(), 20);
    const auto locator = Zip64EndOfCentralDirLocator::Parse(bytes);
    EXPECT_TRUE(locator.has_value());
    file.SetPosition(static_cast<std::int64_t>(locator->zip64_record_offset));
    footer.LoadZip64Record(file);
  }
  file.SetPosition(static_cast<std::int64_t>(footer.DirectoryOffset()));
  std::vector<std::unique_ptr<TAbZipItem>> items;
  // Central headers follow one another from the directory offset, so each load continues where the
  // previous one stopped.
  for (std::uint64_t i = 0; i < footer.TotalEntries(); ++i) {
    items.push_back(std::make_unique<TAbZipItem>());
    items.back()->LoadFromStream(file);
  }
  return items;
}

TEST(TAbZipItem, ReadsTheDirectoriesOfOtherProgramsArchives) {
  // Checks that the fixture archives are present before reading them.
  KOVLIN_NEED_FIXTURES();
  struct Expected {
    std::string name;
    std::int64_t unpacked;
    std::int64_t packed;
    std::uint32_t crc;
  };
  struct Case {
    const char* fixture;
    CodePagePair pages;
    std::vector<Expected> entries;
  };
  const Case cases[] = {
      {"zip/Zip.UnicodePathExtra.zip",
       kWestern,
       {{"궖귛궖귙귪궖귗귪궖귙_wav.frq", 10024, 6611, 0}}},
      {"zip/Zip.deflate64.zip",
       kRussian,
       {{"Empty/", 0, 0, 0},
        {"exe/", 0, 0, 0},
        {"exe/test.exe", 45056, 18612, 0xcfb109c8},
        {"jpg/", 0, 0, 0},
        {"jpg/test.jpg", 40372, 38704, 0x088814e3},
        {"тест.txt", 15498, 2645, 0x9bd160fa}}},
      {"zip/Zip.zip64.zip",
       kTurkish,
       {{"тест.txt", 15498, 2741, 0x9bd160fa},
        {"exe/test.exe", 45056, 19002, 0xcfb109c8},
        {"jpg/test.jpg", 40372, 38922, 0x088814e3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    ScopedCodePages pages(c.pages);
    const auto items = ReadCentralDirectory(test::FixturePath(c.fixture));
    ASSERT_EQ(items.size(), c.entries.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i]->StoredName(), c.entries[i].name);
      EXPECT_EQ(items[i]->UnpackedSize(), c.entries[i].unpacked);
      EXPECT_EQ(items[i]->PackedSize(), c.entries[i].packed);
      // A CRC of 0 in the table means the CRC is not checked, as for the folder entries.
      if (c.entries[i].crc != 0) {
        EXPECT_EQ(items[i]->Crc32(), c.entries[i].crc);
      }
      // A name ending in / must be reported as a folder, and any other name must not.
      EXPECT_EQ(items[i]->IsFolder(), c.entries[i].name.back() == '/');
    }
  }
}

}  // namespace
}  // namespace kovlin
