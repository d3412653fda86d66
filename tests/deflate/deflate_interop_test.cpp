// Our deflate output read by other programs: zlib's inflate for plain deflate, 7-Zip for
// Deflate64 inside a ZIP archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "deflate/crc32.h"
#include "deflate/deflate.h"
#include "platform/little_endian.h"
#include "tests/deflate/deflate_test_support.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Bytes;
using test::DataKind;

// Pairs the label printed in failure messages with the helper whose settings each run copies.
struct Setting {
  std::string name;
  TAbDeflateHelper helper;
};

// Every preset as the ZIP writer selects it, and each single block kind with and without lazy
// matching.
std::vector<Setting> Settings() {
  // Six presets followed by four block kinds, ten settings in all.
  std::vector<Setting> settings;
  for (const char letter : {'0', '2', 'f', 'n', 's', 'x'})
    settings.push_back({std::string("preset ") + letter, test::PresetHelper(letter)});
  const struct {
    const char* name;
    std::uint32_t options;
  } kinds[] = {
      {"fixed blocks, lazy", OptionStaticBlocks | OptionLazyMatching},
      {"fixed blocks, greedy", OptionStaticBlocks},
      {"dynamic blocks, lazy", OptionDynamicBlocks | OptionLazyMatching},
      {"dynamic blocks, greedy", OptionDynamicBlocks},
  };
  for (const auto& kind : kinds) {
    // Each block kind starts from the 'n' preset's values and then takes its options from the
    // table.
    TAbDeflateHelper helper = test::PresetHelper('n');
    helper.SetOptions(kind.options);
    settings.push_back({kind.name, helper});
  }
  return settings;
}

// Copies the setting into a fresh helper, deflates, and has zlib inflate the result with the input
// length as the expected size. It then compares the bytes and checks the returned checksum against
// the CRC-32 of the input, which starts from all ones and is inverted at the end.
void ExpectZlibInflates(const Bytes& input, const Setting& setting, const std::string& what) {
  TAbDeflateHelper helper;
  helper.CopySettingsFrom(setting.helper);
  const auto output = test::DeflateBytes(input, &helper);
  const auto inflated = test::ZlibInflate(output.compressed, input.size());
  // An ASSERT here leaves only this helper, not the calling test, so later settings and lengths
  // still run. The hex dump of the rejected stream goes into the message.
  ASSERT_TRUE(inflated.has_value())
      << setting.name << ", " << what << ": zlib rejects " << test::Hex(output.compressed);
  ASSERT_TRUE(*inflated == input) << setting.name << ", " << what << ": different bytes";
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, input.data(), static_cast<std::int64_t>(input.size()));
  ASSERT_EQ(output.checksum, ~crc) << setting.name << ", " << what;
}

// Around the block, buffer and window boundaries, plus random lengths.
TEST(DeflateInterop, ZlibInflatesEveryPresetAndBlockKind) {
  // Twenty-one fixed lengths plus three random ones below 100000, so twenty-four lengths per
  // setting.
  std::vector<std::size_t> lengths = {0,     1,     2,     3,     4,     257,   258,
                                      259,   4095,  4096,  4097,  16383, 16384, 16385,
                                      32767, 32768, 32769, 65535, 65536, 65537, 70000};
  // The fixed seed makes the random lengths the same on every run.
  std::mt19937 random(21);
  for (int i = 0; i < 3; ++i) lengths.push_back(random() % 100000);
  const DataKind kinds[] = {DataKind::kRandom, DataKind::kText, DataKind::kBinary,
                            DataKind::kLongRuns};
  std::uint32_t seed = 0;
  std::size_t turn = 0;
  const auto settings = Settings();
  // A reduced-volume build takes settings 0, 2, 4, 6 and 8, five of the ten.
  for (std::size_t s = 0; s < settings.size(); s += test::kFullVolume ? 1 : 2) {
    const Setting& setting = settings[s];
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      // Every kind at every length, or one kind per length in turn (and every other setting) in a
      // debug build.
      ++turn;
      // turn counts lengths across all settings, so a reduced-volume build cycles the kinds. For
      // example, turn 1 picks text, turn 2 binary, turn 3 long runs and turn 4 random. seed grows
      // with each call, so every data set differs.
      for (std::size_t k = 0; k < 4; ++k) {
        if (!test::kFullVolume && k != turn % 4) continue;
        ExpectZlibInflates(
            test::MakeData(kinds[k], lengths[i], ++seed), setting,
            std::string(test::DataKindName(kinds[k])) + " of " + std::to_string(lengths[i]));
      }
    }
  }
}

TEST(DeflateInterop, ZlibInflatesTheCorpus) {
  const std::size_t size = test::kFullVolume ? 300000 : 50000;
  const Bytes text = test::CorpusText(size);
  const Bytes code = test::CorpusBinary(4 << 20, size);
  // The test is skipped if either corpus comes back empty, since there is nothing real to compare.
  if (text.empty() || code.empty()) GTEST_SKIP() << "the benchmark corpus is not installed";
  for (const Setting& setting : Settings()) {
    ExpectZlibInflates(text, setting, "the C++ headers");
    ExpectZlibInflates(code, setting, "the compiler");
  }
}

// ---- Deflate64 in a ZIP archive, checked by 7-Zip.

struct Entry {
  // The helper is not const because Deflate64Zip deflates with it directly.
  std::string name;
  Bytes data;
  TAbDeflateHelper helper;
};

// One archive with every entry deflated (method 9): local header and data per entry, then the
// central directory and the end record.
Bytes Deflate64Zip(std::vector<Entry>& entries) {
  constexpr std::uint16_t kVersion = 21;  // 2.1: Deflate64
  constexpr std::uint16_t kMethodDeflate64 = 9;
  constexpr std::uint16_t kTime = 0x6000, kDate = 0x5A21;  // 2025-01-01 12:00
  // Local headers and data go to archive. Central records collect in directory and are appended
  // only after the last entry.
  Bytes archive, directory;
  LittleEndianWriter file(archive), central(directory);
  for (Entry& entry : entries) {
    const auto output = test::DeflateBytes(entry.data, &entry.helper);
    // The offset is taken before the local header is written, so the central record points at that
    // header.
    const auto offset = static_cast<std::uint32_t>(archive.size());
    const auto compressed = static_cast<std::uint32_t>(output.compressed.size());
    const auto size = static_cast<std::uint32_t>(entry.data.size());
    const auto name_length = static_cast<std::uint16_t>(entry.name.size());
    // Local header fields in order: signature, version needed, flags 0, method, time, date, CRC,
    // compressed size, uncompressed size, name length, extra length 0, then the name.
    file.U32(0x04034B50), file.U16(kVersion), file.U16(0), file.U16(kMethodDeflate64);
    file.U16(kTime), file.U16(kDate), file.U32(output.checksum), file.U32(compressed),
        file.U32(size);
    file.U16(name_length), file.U16(0), file.Bytes(entry.name);
    file.Bytes(output.compressed);
    // Central record fields: signature, version made by, version needed, flags, method, time,
    // date, CRC, both sizes and name length. Then come extra, comment, disk, internal and external
    // attributes (all 0), the local header offset and the name.
    central.U32(0x02014B50), central.U16(kVersion), central.U16(kVersion), central.U16(0);
    central.U16(kMethodDeflate64), central.U16(kTime), central.U16(kDate),
        central.U32(output.checksum);
    central.U32(compressed), central.U32(size), central.U16(name_length), central.U16(0);
    central.U16(0), central.U16(0), central.U16(0), central.U32(0), central.U32(offset);
    central.Bytes(entry.name);
  }
  // The directory starts where the last entry's data ended.
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  file.Bytes(directory);
  const auto count = static_cast<std::uint16_t>(entries.size());
  // End record fields: both disk numbers 0, the entry count for this disk and in total, directory
  // size, directory offset and comment length 0.
  file.U32(0x06054B50), file.U16(0), file.U16(0), file.U16(count), file.U16(count);
  file.U32(static_cast<std::uint32_t>(directory.size())), file.U32(directory_offset), file.U16(0);
  return archive;
}

// Runs the command through a shell and collects everything it prints. status gets pclose's wait
// status, so it is 0 only on a normal exit with code 0, or -1 if popen fails.
std::string RunCommand(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  status = pclose(pipe);
  return output;
}

TEST(DeflateInterop, SevenZipAcceptsOurDeflate64InAZip) {
  int status = 0;
  // command -v finds 7zz on the PATH; its output is thrown away and only the status counts.
  RunCommand("command -v 7zz >/dev/null 2>&1", status);
  if (status != 0) GTEST_SKIP() << "7zz is not installed";

  // Each entry's helper is a preset with the Deflate64 option and a 65536-byte history.
  const auto deflate64 = [](char letter, std::uint32_t options) {
    TAbDeflateHelper helper = test::PresetHelper(letter);
    helper.SetOptions(options | OptionDeflate64);
    helper.SetHistorySize(65536);
    return helper;
  };
  // Far repeats (distance codes 30 and 31), runs longer than 258 (symbol 285 with 16 extra bits),
  // real text and code.
  Bytes far = test::MakeData(DataKind::kRandom, 60000, 31);
  // 60000 random bytes, then their first 20000 again. That copy lies 60000 back, beyond plain
  // deflate's 32768.
  far.insert(far.end(), far.begin(), far.begin() + 20000);
  far.insert(far.end(), far.begin() + 5000, far.begin() + 9000);
  const std::size_t size = test::kFullVolume ? 300000 : 160000;
  Bytes text = test::CorpusText(size);
  // Generated data stands in when the corpus is absent, so this test still runs.
  if (text.empty()) text = test::MakeData(DataKind::kText, size, 32);
  Bytes code = test::CorpusBinary(2 << 20, size);
  if (code.empty()) code = test::MakeData(DataKind::kBinary, size, 33);
  std::vector<Entry> entries = {
      {"far.bin", far, deflate64('n', 0x0F)},
      {"runs.bin", test::MakeData(DataKind::kLongRuns, size, 34), deflate64('x', 0x0F)},
      {"text.txt", text, deflate64('n', 0x0F)},
      {"code.bin", code, deflate64('x', 0x0F)},
      {"fixed.txt", Bytes(text.begin(), text.begin() + 100000), deflate64('s', OptionStaticBlocks)},
      {"dynamic.bin", far, deflate64('f', OptionDynamicBlocks)},
      {"empty", {}, deflate64('n', 0x0F)},
  };
  // The entries are passed by reference because each helper is used during the deflate.
  const Bytes archive = Deflate64Zip(entries);

  test::TempDir folder;
  const std::string path = folder / "deflate64.zip";
  // The temporary stream is flushed and closed at the end of this statement, before 7zz reads the
  // file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()),
             static_cast<std::streamsize>(archive.size()));
  const std::string output =
      RunCommand("cd '" + folder.Path() + "' && LC_ALL=C.UTF-8 7zz t deflate64.zip 2>&1", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Everything is Ok"), std::string::npos) << output;
  // Seven entries were written, so 7zz must report seven files.
  EXPECT_NE(output.find("Files: 7"), std::string::npos) << output;
}

}  // namespace
}  // namespace kovlin
