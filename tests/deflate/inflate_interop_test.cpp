// Inflate against data other programs compressed: zlib's raw deflate at levels 1, 6 and 9, the
// Deflate64 entries of a fixture archive, and Deflate64 entries 7-Zip writes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "deflate/deflate_helper.h"
#include "deflate/inflate.h"
#include "platform/stream.h"
#include "tests/deflate/deflate_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Bytes;
using test::ZlibCrc;
using test::ZlibDeflateRaw;

// An unreadable path gives empty data, which the callers' size checks then catch.
Bytes ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The four kinds of data, each long enough for every length the tests cut from it.
constexpr std::size_t kSampleSize = 400000;

// Seeded so each run compresses the same bytes; different seeds give distinct samples.
Bytes RandomBytes(unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(kSampleSize);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
  return out;
}

Bytes Text() {
  // Real text: the C++ headers, concatenated.
  Bytes out;
  for (const char* name :
       {"/usr/include/c++/12/bits/stl_algo.h", "/usr/include/c++/12/bits/basic_string.h",
        "/usr/include/c++/12/bits/stl_tree.h"}) {
    const Bytes part = ReadBytes(name);
    out.insert(out.end(), part.begin(), part.end());
  }
  // If the headers are missing or too short the test fails here, and resize pads the sample with
  // zero bytes.
  EXPECT_GE(out.size(), kSampleSize);
  out.resize(kSampleSize);
  return out;
}

Bytes Binary() {
  // Real machine code: this test program itself.
  Bytes out = ReadBytes("/proc/self/exe");
  EXPECT_GE(out.size(), kSampleSize);
  out.resize(kSampleSize);
  return out;
}

Bytes LongRuns(unsigned seed) {
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < kSampleSize) {
    // One run in four is up to 69999 bytes, longer than a single match in either format, and the
    // rest are under 300. Only the values 0 to 2 occur, and a zero-length run adds nothing.
    const std::size_t run = random() % 4 == 0 ? random() % 70000 : random() % 300;
    out.insert(out.end(), run, static_cast<std::uint8_t>(random() % 3));
  }
  out.resize(kSampleSize);
  return out;
}

// What one inflate run yields: the output, Inflate's returned checksum, the helper's
// compressed-byte count and where the source was left.
struct Result {
  Bytes output;
  std::uint32_t checksum;
  std::int64_t compressed;
  std::int64_t source_position;
};

Result InflateBytes(const Bytes& data, std::uint32_t options) {
  MemoryStream source(data);
  MemoryStream destination;
  TAbDeflateHelper helper;
  // Options go straight to the helper; callers pass 0x0F, adding OptionDeflate64 for method-9
  // entries.
  helper.SetOptions(options);
  Result result;
  result.checksum = Inflate(&source, &destination, &helper);
  result.output = destination.Data();
  result.compressed = helper.CompressedBytes();
  // Read after Inflate returns, to show whether it left the source right after the compressed
  // data.
  result.source_position = source.Position();
  return result;
}

TEST(InflateInteropTest, InflatesZlibsOutputAtEveryLevelAndBoundaryLength) {
  // The lengths sit on either side of 258, the longest deflate match, and of 4096, 16384, 32768
  // and 65536. Four random lengths from a fixed seed are added below.
  std::vector<std::size_t> lengths = {0,     1,     2,     3,     4,     257,   258,
                                      259,   4095,  4096,  4097,  16383, 16384, 16385,
                                      32767, 32768, 32769, 65535, 65536, 65537, 70000};
  std::mt19937 random(99);
  for (int i = 0; i < 4; ++i) lengths.push_back(random() % kSampleSize);
  const struct {
    const char* name;
    Bytes data;
  } kinds[] = {{"random", RandomBytes(1)},
               {"text", Text()},
               {"binary", Binary()},
               {"long runs", LongRuns(2)}};
  for (const auto& kind : kinds) {
    for (const std::size_t length : lengths) {
      // The first length bytes of the sample; every length is below kSampleSize, so the slice
      // stays inside the sample.
      const Bytes original(kind.data.begin(),
                           kind.data.begin() + static_cast<std::ptrdiff_t>(length));
      for (const int level : {1, 6, 9}) {
        const Bytes compressed = ZlibDeflateRaw(original, level);
        // Each slice must inflate back exactly, with Inflate's checksum equal to zlib's CRC-32.
        const Result result = InflateBytes(compressed, 0x0F);
        ASSERT_EQ(result.output, original) << kind.name << " " << length << " level " << level;
        EXPECT_EQ(result.checksum, ZlibCrc(original));
        // Both the compressed count and the source position must equal the stream's size, so
        // Inflate neither stopped early nor read past the final block.
        EXPECT_EQ(result.compressed, static_cast<std::int64_t>(compressed.size()));
        EXPECT_EQ(result.source_position, static_cast<std::int64_t>(compressed.size()));
      }
    }
  }
}

// The few ZIP records needed to find a stored entry's data: the end of central directory record,
// the central directory headers and the local headers.
struct ZipEntry {
  std::string name;
  int method;
  std::uint32_t crc;
  std::uint32_t compressed_size;
  std::uint32_t size;
  std::size_t data_offset;
};

// Little-endian fields as ZIP stores them; at() throws on an offset past the end instead of
// reading beyond the buffer.
std::uint32_t Le16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

std::vector<ZipEntry> ReadZipDirectory(const Bytes& zip) {
  constexpr std::uint32_t kEndSignature = 0x06054B50;      // end of central directory
  constexpr std::uint32_t kCentralSignature = 0x02014B50;  // central directory header
  constexpr std::uint32_t kLocalSignature = 0x04034B50;    // local header
  constexpr std::size_t kEndLength = 22;                   // + comment
  constexpr std::size_t kCentralLength = 46;               // + name + extra + comment
  constexpr std::size_t kLocalLength = 30;                 // + name + extra
  // The end record starts at least 22 bytes before the end, further back if it has a comment, so
  // the search walks backwards from there to the first signature.
  std::size_t end = zip.size() - kEndLength;
  while (Le32(zip, end) != kEndSignature) {
    EXPECT_GT(end, 0u);
    if (end == 0) return {};
    --end;
  }
  // Offset 10 of the end record holds the total entry count, and offset 16 the central directory's
  // start.
  const std::uint32_t count = Le16(zip, end + 10);
  std::size_t at = Le32(zip, end + 16);
  std::vector<ZipEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(Le32(zip, at), kCentralSignature);
    ZipEntry entry;
    // Central header fields by offset: 10 is the method, 16 the CRC, 20 and 24 the compressed and
    // plain sizes, 28, 30 and 32 the name, extra and comment lengths, and 42 the local header
    // offset.
    entry.method = static_cast<int>(Le16(zip, at + 10));
    entry.crc = Le32(zip, at + 16);
    entry.compressed_size = Le32(zip, at + 20);
    entry.size = Le32(zip, at + 24);
    const std::uint32_t name_length = Le16(zip, at + 28);
    const std::uint32_t extra_length = Le16(zip, at + 30);
    const std::uint32_t comment_length = Le16(zip, at + 32);
    const std::size_t local = Le32(zip, at + 42);
    entry.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + kCentralLength),
                      zip.begin() + static_cast<std::ptrdiff_t>(at + kCentralLength + name_length));
    EXPECT_EQ(Le32(zip, local), kLocalSignature);
    // The local header carries its own name and extra lengths at offsets 26 and 28, which can
    // differ from the central ones, so the data starts after those.
    entry.data_offset = local + kLocalLength + Le16(zip, local + 26) + Le16(zip, local + 28);
    entries.push_back(entry);
    // Steps past this header's variable-length parts to the next central header.
    at += kCentralLength + name_length + extra_length + comment_length;
  }
  return entries;
}

// Inflates every method-9 entry and checks it against its CRC and, by name, the original;
// returns the names of the entries checked.
std::vector<std::string> CheckDeflate64Entries(
    const Bytes& zip, const std::function<Bytes(const std::string&)>& original) {
  std::vector<std::string> checked;
  for (const ZipEntry& entry : ReadZipDirectory(zip)) {
    // Method 9 entries are read as Deflate64; entries with any other method are skipped.
    if (entry.method != 9) continue;
    SCOPED_TRACE(entry.name);
    const Bytes data(
        zip.begin() + static_cast<std::ptrdiff_t>(entry.data_offset),
        zip.begin() + static_cast<std::ptrdiff_t>(entry.data_offset + entry.compressed_size));
    // OptionDeflate64 is added so that method-9 data is inflated as Deflate64.
    const Result result = InflateBytes(data, 0x0F | OptionDeflate64);
    EXPECT_EQ(result.output.size(), entry.size);
    EXPECT_EQ(result.checksum, entry.crc);
    // The helper's compressed count must equal the entry's compressed size, which shows Inflate
    // consumed the whole entry.
    EXPECT_EQ(result.compressed, entry.compressed_size);
    EXPECT_EQ(result.output, original(entry.name));
    checked.push_back(entry.name);
  }
  return checked;
}

TEST(InflateInteropTest, InflatesTheDeflate64FixtureEntries) {
  KOVLIN_NEED_FIXTURES();
  const Bytes zip = ReadBytes(test::FixturePath("zip/Zip.deflate64.zip"));
  ASSERT_FALSE(zip.empty());
  // The text file's stored name is in CP866; it is the only name ending in ".txt".
  const auto original = [](const std::string& name) {
    if (name.ends_with(".exe")) return ReadBytes(test::FixturePath("original/test.exe"));
    if (name.ends_with(".jpg")) return ReadBytes(test::FixturePath("original/test.jpg"));
    return ReadBytes(test::FixturePath("original/тест.txt"));
  };
  // Exactly three method-9 entries must be found and checked.
  EXPECT_EQ(CheckDeflate64Entries(zip, original).size(), 3u);
}

TEST(InflateInteropTest, InflatesDeflate64EntriesThatSevenZipWrites) {
  // Without the 7zz command the test fails rather than skips.
  ASSERT_EQ(std::system("command -v 7zz >/dev/null 2>&1"), 0) << "7zz is not installed";
  test::TempDir folder;
  // Data that makes an encoder use Deflate64's long matches and far distances: runs far longer
  // than 258 bytes and text repeated after more than 32 KiB.
  const Bytes text = Text();
  // Two copies of the first 50000 bytes, so the second copy matches data more than 32768 bytes
  // back, beyond a plain deflate window.
  Bytes repeated(text.begin(), text.begin() + 50000);
  repeated.insert(repeated.end(), text.begin(), text.begin() + 50000);
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"text.txt", text},         {"binary.bin", Binary()},       {"runs.bin", LongRuns(3)},
      {"repeated.txt", repeated}, {"random.bin", RandomBytes(4)}, {"empty.txt", {}}};
  for (const auto& [name, data] : files) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
  }
  for (const char* level : {"-mx=5", "-mx=9"}) {
    const std::string zip = folder / (std::string("d64") + level + ".zip");
    // Runs the archiver inside the folder with a fixed UTF-8 locale, adding all six files as
    // Deflate64 at the given level. Its output is discarded and only the exit status is checked.
    const std::string command = "cd '" + folder.Path() + "' && LC_ALL=C.UTF-8 7zz a -tzip " +
                                "-mm=Deflate64 " + level + " '" + zip +
                                "' text.txt binary.bin runs.bin repeated.txt random.bin empty.txt "
                                ">/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Maps an entry name back to the bytes written for it; an unknown name fails the test and is
    // compared against empty data.
    const auto original = [&](const std::string& name) {
      for (const auto& [file, data] : files) {
        if (file == name) return data;
      }
      ADD_FAILURE() << "unexpected entry " << name;
      return Bytes();
    };
    // 7-Zip stores what does not shrink (the random and the empty file).
    std::vector<std::string> checked = CheckDeflate64Entries(ReadBytes(zip), original);
    // Sorted so the check does not depend on the order of entries in the archive.
    std::sort(checked.begin(), checked.end());
    EXPECT_EQ(checked,
              (std::vector<std::string>{"binary.bin", "repeated.txt", "runs.bin", "text.txt"}))
        << level;
  }
}

}  // namespace
}  // namespace kovlin
