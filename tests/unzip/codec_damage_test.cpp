// Damaged bzip2, LZMA, PPMd, WavPack, Zstandard and xz entries: each fails with its library's error
// (or the CRC check where the library cannot tell) and leaves no file; and what an entry declares
// about its memory needs never makes us allocate more than the format allows.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "platform/little_endian.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"
#include "unzip/lzma_decoder.h"
#include "unzip/ppmd_decoder.h"

namespace kovlin {
namespace {

using test::Quoted;
using test::RawEntry;
using test::TempDir;

std::string StringOf(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::string Content() { return test::SampleText(150000) + std::string(20000, '\0'); }

// The one entry of an archive that 7-Zip writes of the content with the method options given:
// its headers, and its data as stored.
RawEntry SevenZipEntry(const TempDir& dir, const std::string& options) {
  dir.WriteFile("in/data.txt", Content());
  std::filesystem::remove(dir / "peer.zip");
  const auto run = test::RunCommand("cd " + Quoted(dir / "in") + " && 7zz a -tzip -bd -mmt=1 " +
                                    options + " ../peer.zip data.txt >/dev/null");
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string archive = test::ReadFile(dir / "peer.zip");
  test::LoadedZip zip = test::LoadZipFromFile(dir / "peer.zip");
  const TAbZipItem& item = zip.Item(0);
  LittleEndianReader local(std::string_view(archive).substr(item.LocalHeaderOffset() + 26, 4));
  const std::size_t name_length = local.U16();
  const std::size_t extra_length = local.U16();
  RawEntry entry = test::Entry("data.txt", Content());
  entry.data = archive.substr(item.LocalHeaderOffset() + 30 + name_length + extra_length,
                              static_cast<std::size_t>(item.PackedSize()));
  for (test::HeaderFields* fields : {&entry.central, &entry.local}) {
    fields->method = item.Method();
    fields->flags = item.BitFlags();
    fields->version_needed = item.VersionNeeded();
    fields->compressed = static_cast<std::uint32_t>(entry.data.size());
  }
  return entry;
}

// A WavPack entry of a 16-bit stereo tone, made by the wavpack program.
RawEntry WavPackEntry(const TempDir& dir) {
  std::vector<std::uint8_t> wav;
  LittleEndianWriter w(wav);
  const std::uint32_t frames = 40000;
  w.Bytes("RIFF");
  w.U32(36 + frames * 4);
  w.Bytes("WAVEfmt ");
  w.U32(16);
  w.U16(1);
  w.U16(2);
  w.U32(44100);
  w.U32(44100 * 4);
  w.U16(4);
  w.U16(16);
  w.Bytes("data");
  w.U32(frames * 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    w.U16(static_cast<std::uint16_t>(std::lround(9000 * std::sin(i * 0.031))));
    w.U16(static_cast<std::uint16_t>(std::lround(7000 * std::sin(i * 0.017))));
  }
  const std::string wav_path = dir.WriteFile("tone.wav", std::string(wav.begin(), wav.end()));
  const auto run =
      test::RunCommand("wavpack -q -y " + Quoted(wav_path) + " -o " + Quoted(dir / "tone.wv"));
  EXPECT_EQ(run.status, 0) << run.output;
  RawEntry entry = test::Entry("data.txt", test::ReadFile(wav_path));
  entry.data = test::ReadFile(dir / "tone.wv");
  for (test::HeaderFields* fields : {&entry.central, &entry.local}) {
    fields->method = 97;
    fields->compressed = static_cast<std::uint32_t>(entry.data.size());
  }
  return entry;
}

// The data changed, the headers' sizes following it.
RawEntry WithData(RawEntry entry, std::string data) {
  entry.data = std::move(data);
  entry.central.compressed = entry.local.compressed = static_cast<std::uint32_t>(entry.data.size());
  return entry;
}
RawEntry Flipped(RawEntry entry, std::size_t offset, std::uint8_t mask = 0x55) {
  std::string data = entry.data;
  data.at(offset) = static_cast<char>(data.at(offset) ^ mask);
  return WithData(std::move(entry), std::move(data));
}
RawEntry Truncated(RawEntry entry, std::size_t size) {
  return WithData(entry, entry.data.substr(0, size));
}

// What extracting and testing the one entry raised ("" when nothing), and whether the
// extraction left anything in its folder.
struct Outcome {
  std::string extract_error;
  std::string test_error;
  bool left_something;
  bool operator==(const Outcome&) const = default;
};

Outcome ExtractOne(RawEntry entry, const std::string& password = "") {
  if (!password.empty()) test::Encrypt(entry, password);
  std::vector<RawEntry> entries{entry};
  test::LoadedZip zip = test::LoadZip(test::BuildZip(entries));
  zip.archive->SetPassword(password);
  TempDir out;
  Outcome outcome{"", "", false};
  try {
    ExtractZipItemToFile(*zip.archive, zip.Item(0), out / "data.txt");
  } catch (const std::exception& error) {
    outcome.extract_error = error.what();
  }
  try {
    TestZipItem(*zip.archive, zip.Item(0));
  } catch (const std::exception& error) {
    outcome.test_error = error.what();
  }
  outcome.left_something = !std::filesystem::is_empty(out.Path());
  return outcome;
}

void ExpectFailure(const RawEntry& entry, const std::string& message, const std::string& what) {
  for (const std::string password : {"", "parola"}) {
    SCOPED_TRACE(what + (password.empty() ? "" : ", encrypted"));
    const Outcome outcome = ExtractOne(entry, password);
    EXPECT_EQ(outcome.extract_error, message);
    EXPECT_EQ(outcome.test_error, message);
    EXPECT_FALSE(outcome.left_something);
  }
}

constexpr char kCrc[] = "Failed CRC Check";
constexpr char kShort[] = "Stream read error";

TEST(CodecDamage, Bzip2) {
  TempDir dir;
  const RawEntry entry = SevenZipEntry(dir, "-mm=BZip2");
  ASSERT_EQ(ExtractOne(entry).extract_error, "");
  ExpectFailure(Flipped(entry, 0), "bzip2: not a bzip2 stream", "not a bzip2 stream");
  ExpectFailure(Flipped(entry, entry.data.size() / 2), "bzip2: data is corrupt",
                "a block's CRC fails");
  ExpectFailure(Truncated(entry, entry.data.size() / 2), kShort, "data ends early");
  // The stream ends with the entry's data: asking for more finds the data exhausted.
  RawEntry longer = entry;
  longer.central.uncompressed = longer.local.uncompressed = entry.central.uncompressed + 1;
  ExpectFailure(longer, kShort, "an uncompressed size beyond the stream's end");
}

TEST(CodecDamage, Lzma) {
  TempDir dir;
  const RawEntry entry = SevenZipEntry(dir, "-mm=LZMA");
  ASSERT_EQ(entry.data.substr(2, 2), std::string("\x05\0", 2));
  ASSERT_EQ(ExtractOne(entry).extract_error, "");
  // The SDK's version bytes say nothing to the decoder.
  std::string versions = entry.data;
  versions[0] = '\xEE';
  versions[1] = '\x01';
  EXPECT_EQ(ExtractOne(WithData(entry, versions)).extract_error, "");

  ExpectFailure(Flipped(entry, 9, 0x80), "LZMA Data Error.", "the range coder's first byte");
  std::string bad_lclppb = entry.data;
  bad_lclppb[4] = static_cast<char>(225);  // (pb × 5 + lp) × 9 + lc names no valid triple
  ExpectFailure(WithData(entry, bad_lclppb), "LZMA \"Unsupported\" Error.", "lc/lp/pb beyond 224");
  std::string four_properties = entry.data;
  four_properties[2] = 4;
  ExpectFailure(WithData(entry, four_properties), "LZMA \"Unsupported\" Error.",
                "four property bytes");
  ExpectFailure(Truncated(entry, entry.data.size() / 2), kCrc, "data ends early");
  ExpectFailure(Truncated(entry, 3), kShort, "a header cut short");
  ExpectFailure(Truncated(entry, 7), kShort, "properties cut short");
}

TEST(CodecDamage, LzmaWhoseLastMatchCrossesAnOutputBlock) {
  // The decoder hands out 64 KiB at a time. Here the stream's last symbol is a run of zeros
  // that starts before 65536 and ends after it: all input is taken when the first block is
  // full, and the rest of the run must still come out.
  TempDir dir;
  std::mt19937 random(5);
  std::string content(65400, '\0');
  for (char& c : content) c = static_cast<char>(random() | 1);
  content += std::string(236, '\0');
  dir.WriteFile("in/data.txt", content);
  const auto run = test::RunCommand("cd " + Quoted(dir / "in") +
                                    " && 7zz a -tzip -bd -mmt=1 -mm=LZMA ../tail.zip data.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  test::LoadedZip zip = test::LoadZipFromFile(dir / "tail.zip");
  MemoryStream out;
  ExtractZipItem(*zip.archive, zip.Item(0), &out);
  EXPECT_TRUE(StringOf(out.Data()) == content);
}

TEST(CodecDamage, LzmaWithEndMarker) {
  TempDir dir;
  const RawEntry entry = SevenZipEntry(dir, "-mm=LZMA:eos");
  ASSERT_NE(entry.central.flags & 0x0002, 0);
  EXPECT_EQ(ExtractOne(entry), (Outcome{"", "", true}));
  ExpectFailure(Truncated(entry, entry.data.size() / 2), kCrc, "data ends early");
}

TEST(CodecDamage, PPMd) {
  TempDir dir;
  const RawEntry entry = SevenZipEntry(dir, "-mm=PPMd -mo=6 -mmem=4m");
  ASSERT_EQ(ExtractOne(entry).extract_error, "");
  ExpectFailure(Truncated(entry, entry.data.size() / 2), "Error reading archive",
                "data ends before the end mark");
  ExpectFailure(Truncated(entry, 1), kShort, "a parameter word cut short");
  ExpectFailure(Flipped(entry, entry.data.size() / 2), kCrc, "a damaged symbol");
  // Another model order decodes other symbols from the same bits.
  ExpectFailure(Flipped(entry, 0, 0x01), kCrc, "the wrong model order");
}

TEST(CodecDamage, WavPack) {
  TempDir dir;
  const RawEntry entry = WavPackEntry(dir);
  ASSERT_EQ(ExtractOne(entry).extract_error, "");
  ExpectFailure(WithData(entry, test::SampleText(5000)),
                "WavPack decompression failed: not compatible with this "
                "version of WavPack file!",
                "no WavPack block at all");
  // The library looks for the next block: without the first one, the RIFF header is missing.
  ExpectFailure(Flipped(entry, 0), kCrc, "the first block's signature");
  ExpectFailure(Flipped(entry, entry.data.size() / 2), kCrc, "damaged audio");
  ExpectFailure(Truncated(entry, entry.data.size() / 2), kCrc, "audio cut short");
}

// Entries of methods 93 (Zstandard) and 95 (xz), which no archiver here writes: the data is what
// the zstd and xz programs make of the content. Each extracts byte for byte, plain and with
// traditional encryption; damage fails with the library's text, or the CRC check where a size
// lies, and leaves no file.
RawEntry ProgramEntry(const TempDir& dir, const std::string& command, std::uint16_t method) {
  dir.WriteFile("data.txt", Content());
  const auto run = test::RunCommand("cd " + Quoted(dir.Path()) + " && " + command + " > packed");
  EXPECT_EQ(run.status, 0) << run.output;
  RawEntry entry = WithData(test::Entry("data.txt", Content()), test::ReadFile(dir / "packed"));
  for (test::HeaderFields* fields : {&entry.central, &entry.local}) {
    fields->method = method;
    fields->version_needed = 63;
  }
  return entry;
}

TEST(CodecDamage, ZstdAndXz) {
  struct Case {
    const char* command;
    std::uint16_t method;
    const char* cut_short;
  };
  for (const Case& c : {Case{"zstd -q -c data.txt", 93, "zstd: unexpected end of input"},
                        Case{"xz -c data.txt", 95, "xz: unexpected end of input"}}) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    const RawEntry entry = ProgramEntry(dir, c.command, c.method);
    for (const std::string password : {"", "parola"}) {
      RawEntry sealed = entry;
      if (!password.empty()) test::Encrypt(sealed, password);
      std::vector<RawEntry> entries{sealed};
      test::LoadedZip zip = test::LoadZip(test::BuildZip(entries));
      zip.archive->SetPassword(password);
      ExtractZipItemToFile(*zip.archive, zip.Item(0), dir / "back.txt");
      EXPECT_TRUE(test::ReadFile(dir / "back.txt") == Content()) << "password: " << password;
      EXPECT_NO_THROW(TestZipItem(*zip.archive, zip.Item(0)));
    }
    for (const std::string password : {"", "parola"}) {
      const Outcome flipped = ExtractOne(Flipped(entry, entry.data.size() / 2), password);
      EXPECT_NE(flipped.extract_error, "");
      EXPECT_EQ(flipped.test_error, flipped.extract_error);
      EXPECT_FALSE(flipped.left_something);
    }
    ExpectFailure(Truncated(entry, entry.data.size() / 2), c.cut_short, "data ends early");
    RawEntry longer = entry;
    longer.central.uncompressed = longer.local.uncompressed = entry.central.uncompressed + 1;
    ExpectFailure(longer, kCrc, "an uncompressed size beyond the content's end");
    RawEntry shorter = entry;
    shorter.central.uncompressed = shorter.local.uncompressed = entry.central.uncompressed - 1;
    ExpectFailure(shorter, kCrc, "an uncompressed size short of the content");
  }
}

TEST(CodecDamage, LzmaErrorTexts) {
  const std::pair<int, const char*> cases[] = {
      {1, "LZMA Data Error."},         {2, "LZMA Memory Error."},
      {3, "LZMA CRC Error."},          {4, "LZMA \"Unsupported\" Error."},
      {5, "LZMA Parameter Error."},    {6, "LZMA Input EOF Error."},
      {7, "LZMA Output EOF Error."},   {8, "LZMA Read Error."},
      {9, "LZMA Write Error."},        {10, "LZMA Progress Error."},
      {11, "LZMA \"Fail\" Error."},    {12, "LZMA Thread Error."},
      {16, "LZMA Archive Error."},     {17, "LZMA \"No Archive\" Error."},
      {13, "Unknown LZMA error (13)"}, {-1, "Unknown LZMA error (-1)"},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(LzmaErrorText(result), text) << result;
}

TEST(CodecDamage, PPMdParameterWords) {
  constexpr std::uint32_t kMiB = 1 << 20;
  EXPECT_EQ(DecodePPMdParameters(0x0000), (PPMdParameters{1, 1 * kMiB, 0}));
  EXPECT_EQ(DecodePPMdParameters(0xFFFF), (PPMdParameters{16, 256 * kMiB, 15}));
  // 7-Zip's default: order 6, 16 MiB, restart the model when it is full.
  EXPECT_EQ(DecodePPMdParameters(0x00F5), (PPMdParameters{6, 16 * kMiB, 0}));
  EXPECT_EQ(DecodePPMdParameters(0x1073), (PPMdParameters{4, 8 * kMiB, 1}));
}

TEST(CodecDamage, EveryOrderAndRestorationMethodTakesArbitraryBytes) {
  // The parameter word may name orders and restoration methods no writer uses (order 1,
  // methods 3 to 15): random bytes must end in the end mark, a symbol the model cannot decode,
  // or the data running out, never anywhere else.
  std::mt19937 random(11);
  for (unsigned order = 1; order <= 16; ++order) {
    for (unsigned restore = 0; restore <= 15; ++restore) {
      std::vector<std::uint8_t> bytes(3000);
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
      const unsigned word = (order - 1) | (restore << 12);  // 1 MiB of model
      bytes[0] = static_cast<std::uint8_t>(word);
      bytes[1] = static_cast<std::uint8_t>(word >> 8);
      MemoryStream data(bytes);
      MemoryStream out;
      try {
        DecompressPPMd(data, out);
      } catch (const EAbReadError&) {
        // the data ran out before an end
      }
    }
  }
}

TEST(CodecDamage, ALzmaWriteThatFallsShortIsAWriteError) {
  TempDir dir;
  const RawEntry entry = SevenZipEntry(dir, "-mm=LZMA");
  // A destination that takes nothing.
  class Full : public MemoryStream {
   public:
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
  } full;
  MemoryStream data(std::vector<std::uint8_t>(entry.data.begin(), entry.data.end()));
  try {
    DecompressLzmaItem(data, full, entry.central.uncompressed);
    FAIL() << "no error";
  } catch (const EAbLZMAException& error) {
    EXPECT_STREQ(error.what(), "LZMA Write Error.");
  }
}

// Runs the check in a child whose address space may grow by only the given amount, and returns
// its exit status. The sanitizers reserve terabytes of address space up front, so a sanitizer
// build cannot run this.
int InLimitedChild(std::size_t headroom, const std::function<int()>& check) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const pid_t child = fork();
  if (child == 0) {
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + headroom;
    const rlimit rl{limit, limit};
    int status = 90;
    if (setrlimit(RLIMIT_AS, &rl) == 0) {
      try {
        status = check();
      } catch (...) {
        status = 91;
      }
    }
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CodecDamage, MemoryFollowsTheDataNotTheHeaders) {
#ifdef KOVLIN_SANITIZE_BUILD
  GTEST_SKIP() << "address-space limits and sanitizers do not mix";
#endif
  constexpr std::size_t kHeadroom = 200u << 20;
  TempDir dir;
  const RawEntry lzma = SevenZipEntry(dir, "-mm=LZMA:d=1m");
  // An LZMA entry that names a dictionary of 4 GiB - 1 decodes with the memory its output
  // needs; with a declared size of 4 GiB - 1 as well, the data runs out where the content ends,
  // and the entry fails as shorter than it claims, not for want of memory.
  std::string huge_dictionary = lzma.data;
  for (int i = 5; i < 9; ++i) huge_dictionary[i] = '\xFF';
  const RawEntry named = WithData(lzma, huge_dictionary);
  RawEntry claimed = named;
  claimed.central.uncompressed = claimed.local.uncompressed = 0xFFFFFFFF;
  EXPECT_EQ(InLimitedChild(kHeadroom,
                           [&] {
                             if (ExtractOne(named).extract_error != "") return 1;
                             if (ExtractOne(claimed).extract_error != kCrc) return 2;
                             return 0;
                           }),
            0);

  // A PPMd model of 256 MiB that cannot be had fails its entry with a clear error.
  std::vector<std::uint8_t> word = {0xF5, 0x0F, 0, 0, 0, 0};  // order 6, 256 MiB
  EXPECT_EQ(InLimitedChild(kHeadroom,
                           [&] {
                             MemoryStream data(word);
                             MemoryStream out;
                             try {
                               DecompressPPMd(data, out);
                             } catch (const EAbPPMdNoMemory& error) {
                               return std::string(error.what()) ==
                                              "Cannot extract file - no memory for a PPMd "
                                              "model of 256 MiB"
                                          ? 0
                                          : 3;
                             }
                             return 4;
                           }),
            0);
}

}  // namespace
}  // namespace kovlin
