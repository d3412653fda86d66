// The header block: numbers in octal or base-256, the checksum, and where each format puts a
// stored name (name field, ustar prefix, GNU long-name record).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/errors.h"
#include "containers/tar_header.h"
#include "containers/tar_item.h"

namespace kovlin {
namespace {

using namespace tar;

std::string Bytes(const std::uint8_t* data, int count) {
  return std::string(reinterpret_cast<const char*>(data), count);
}

struct NumberCase {
  int width;
  std::int64_t value;
  std::string field;
};

TEST(TarNumbers, WrittenAsOctalWhenTheyFitElseBase256AndReadBack) {
  const std::vector<NumberCase> cases = {
      {12, 0, "          0 "},
      {8, 0644, "    644 "},
      {8, 07777777, "7777777 "},  // the largest octal an 8-byte field holds
      {8, 010000000, std::string("\x80\0\0\0\0\x20\0\0", 8)},
      {12, 077777777777, "77777777777 "},
      {12, std::int64_t{8} << 30, std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12)},
      // A time before 1970, as GNU tar writes it: two's complement, sign-filled.
      {12, -31536000, std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xfe\x1e\xcc\x80", 12)},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::uint8_t> field(c.width, 0xEE);
    WriteNumber(field.data(), c.width, c.value);
    EXPECT_EQ(Bytes(field.data(), c.width), c.field);
    EXPECT_EQ(ReadNumber(field.data(), c.width), c.value);
  }
}

TEST(TarNumbers, OctalReadingSkipsBlanksAndStopsAtAnyOtherByte) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {std::string("0000644\0", 8), 0644},     {"        ", 0},
      {std::string("  17\0 99", 8), 017},      {"0001238 ", 0123},
      {std::string("\0\0\0\0\0\0\0\0", 8), 0},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(ReadNumber(reinterpret_cast<const std::uint8_t*>(text.data()), 8), value) << text;
  }
}

TEST(TarChecksum, SumsTheBlockWithTheFieldAsBlanks) {
  Block block{};
  block[0] = 'a';
  StampChecksum(block);
  // 8 blanks (256) plus 'a' (97) is 353, octal 541.
  EXPECT_EQ(Bytes(block.data() + 148, 8), "    541 ");
  EXPECT_TRUE(ChecksumPasses(block));
  block[300] = 1;
  EXPECT_FALSE(ChecksumPasses(block));
}

// A name of the given length whose last "/" stands tail bytes before its end.
std::string NameWithTail(std::size_t length, std::size_t tail) {
  std::string name(length, 'n');
  name[length - tail - 1] = '/';
  return name;
}

TEST(TarStoredName, ShortNamesFillTheNameFieldAlone) {
  for (TAbTarFormat format : {tarV7, tarOldGnu, tarUstar}) {
    TAbTarItem item;
    item.SetFormat(format);
    const std::string name(100, 'x');
    item.SetStoredName(name);
    EXPECT_EQ(item.HeaderCount(), 1);
    EXPECT_EQ(Bytes(item.Blocks().back().data(), 100), name);
    EXPECT_EQ(item.StoredName(), name);
  }
}

TEST(TarStoredName, UstarSplitsAtTheLastSlashThatLeavesBothPartsInTheirFields) {
  // Lengths around the 102-byte window that the split scans, the shortest split names included.
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {150, 20}, {101, 50}, {101, 99}, {102, 100}, {103, 1}};
  for (const auto& [length, tail] : cases) {
    SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(tail) + " after the /");
    TAbTarItem item;
    item.SetFormat(tarUstar);
    const std::string name = NameWithTail(length, tail);
    item.SetStoredName(name);
    const Block& header = item.Blocks().back();
    EXPECT_EQ(ReadText(header.data() + 345, 155), name.substr(0, length - tail - 1));
    EXPECT_EQ(ReadText(header.data(), 100), name.substr(length - tail));
  }
}

TEST(TarStoredName, NamesNoFormatCanHoldAreRefused) {
  struct Case {
    TAbTarFormat format;
    std::string name;
  };
  const std::vector<Case> too_long = {
      {tarV7, std::string(101, 'v')},
      {tarUstar, NameWithTail(257, 20)},   // over 256 bytes
      {tarUstar, std::string(120, 'u')},   // no "/" to split at
      {tarUstar, NameWithTail(200, 101)},  // the part right of the "/" is over 100 bytes
  };
  for (const Case& c : too_long) {
    TAbTarItem item;
    item.SetFormat(c.format);
    EXPECT_THROW(item.SetStoredName(c.name), EAbTarBadFileName) << c.name.size();
  }
  TAbTarItem unknown;
  EXPECT_THROW(unknown.SetStoredName(std::string(101, 'x')), EAbTarBadOp);
}

TEST(TarStoredName, GnuLongNamesGoIntoALongLinkRecordThatFollowsRenames) {
  TAbTarItem item;
  item.SetFormat(tarOldGnu);
  const std::string name = NameWithTail(600, 10);
  item.SetStoredName(name);
  // Record header, two data blocks for 601 bytes, entry header.
  ASSERT_EQ(item.HeaderCount(), 4);
  const Block& record = item.Blocks()[0];
  EXPECT_EQ(ReadText(record.data(), 100), "././@LongLink");
  EXPECT_EQ(record[156], 'L');
  EXPECT_EQ(ReadNumber(record.data() + 124, 12), 601);
  EXPECT_EQ(Bytes(item.Blocks()[1].data(), 512) + Bytes(item.Blocks()[2].data(), 89),
            name + std::string(1, '\0'));
  EXPECT_EQ(Bytes(item.Blocks()[3].data(), 100), name.substr(0, 100));

  item.SetStoredName(std::string(200, 'b'));
  EXPECT_EQ(item.HeaderCount(), 3);
  EXPECT_EQ(ReadNumber(item.Blocks()[0].data() + 124, 12), 201);

  item.SetStoredName("short");
  EXPECT_EQ(item.HeaderCount(), 1);
  EXPECT_EQ(ReadText(item.Blocks()[0].data(), 100), "short");
}

}  // namespace
}  // namespace kovlin
