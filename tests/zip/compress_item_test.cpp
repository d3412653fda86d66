// Compressing one new entry: the method choice, the flag bits, encryption, progress and abort,
// and what the item carries afterwards.
#include "zip/compress_item.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/utils/date_time.h"
#include "archive/utils/file_info.h"
#include "deflate/crc32.h"
#include "deflate/deflate.h"
#include "deflate/deflate_exceptions.h"
#include "deflate/inflate.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"
#include "zip/crypt_streams.h"

namespace kovlin {
namespace {

// Seeded, so each run gets the same bytes for a given seed. Each byte keeps the low eight bits of
// one draw, which makes the data incompressible for the method tests.
std::string RandomBytes(std::size_t count, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Presets all ones and inverts the result, the same convention the item's CRC is checked against.
std::uint32_t CrcOf(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return ~crc;
}

// Copies the whole buffer, whatever the stream's position.
std::string Text(const MemoryStream& stream) {
  return std::string(stream.Data().begin(), stream.Data().end());
}

// The compressed bytes are read from the start of a fresh stream, and everything the inflater
// writes comes back as text.
std::string Inflated(const std::string& compressed) {
  MemoryStream in(std::vector<std::uint8_t>(compressed.begin(), compressed.end()));
  MemoryStream out;
  Inflate(&in, &out, nullptr);
  return Text(out);
}

// An archive on a memory stream, with an item to compress from a stream source.
struct Bench {
  // Must be declared before archive, which takes its address on construction; members are built in
  // declaration order.
  MemoryStream archive_stream;
  TAbZipArchive archive{&archive_stream, "bench.zip"};
  TAbZipItem item;
  MemoryStream output;

  // The item is made the archive's current item first; the progress test expects its callback to
  // receive this very item.
  void Compress(const std::string& content) {
    MemoryStream input(std::vector<std::uint8_t>(content.begin(), content.end()));
    archive.SetCurrentItem(&item);
    CompressZipItemFromStream(archive, item, output, input);
  }
};

// An empty source is stored under every method, with or without a password. Its CRC is 0 because
// the preset 0xFFFFFFFF is inverted untouched. With a password, the packed size of 12 is the
// encryption header alone, and flags 0x0009 are the encryption bit plus the data descriptor bit.
TEST(CompressZipItem, EmptyContentIsStoredWithCrcZero) {
  for (TAbZipSupportedMethod method : {smStored, smDeflated, smBestMethod}) {
    for (const std::string password : {"", "secret"}) {
      Bench bench;
      bench.archive.SetCompressionMethodToUse(method);
      bench.archive.SetPassword(password);
      bench.Compress("");
      const bool encrypted = !password.empty();
      EXPECT_EQ(bench.item.Method(), 0);
      EXPECT_EQ(bench.item.Crc32(), 0u);
      EXPECT_EQ(bench.item.UnpackedSize(), 0);
      EXPECT_EQ(bench.item.PackedSize(), encrypted ? 12 : 0);
      EXPECT_EQ(bench.item.VersionNeeded(), encrypted ? 20 : 10);
      EXPECT_EQ(bench.item.BitFlags(), encrypted ? 0x0009 : 0x0000);
    }
  }
}

TEST(CompressZipItem, MethodsAndDeflationFlags) {
  const std::string text = [] {
    std::string t;
    for (int i = 0; i < 2000; ++i) t += "line " + std::to_string(i % 37) + " of the text\n";
    return t;
  }();
  struct Case {
    TAbZipSupportedMethod method;
    TAbZipDeflationOption option;
    std::string content;
    std::uint8_t expected_method;
    std::uint16_t expected_flags;
  };
  // Each row gives the method and option set on the archive, then the method byte and flag bits
  // expected. Maximum, fast and super fast set bits 0x0002, 0x0004 and 0x0006; normal and invalid
  // set none.
  const std::vector<Case> cases = {
      {smStored, doMaximum, text, 0, 0x0000},
      {smDeflated, doNormal, text, 8, 0x0000},
      {smDeflated, doMaximum, text, 8, 0x0002},
      {smDeflated, doFast, text, 8, 0x0004},
      {smDeflated, doSuperFast, text, 8, 0x0006},
      {smDeflated, doInvalid, text, 8, 0x0000},
      {smBestMethod, doNormal, text, 8, 0x0000},
      // Incompressible data is stored, and keeps the flag bits its deflation set.
      {smBestMethod, doMaximum, RandomBytes(20000), 0, 0x0002},
      {smBestMethod, doSuperFast, RandomBytes(300), 0, 0x0006},
  };
  // A fresh bench per case, so no output or item state carries over.
  for (const Case& c : cases) {
    Bench bench;
    bench.archive.SetCompressionMethodToUse(c.method);
    bench.archive.SetDeflationOption(c.option);
    bench.Compress(c.content);
    SCOPED_TRACE(testing::Message() << "method " << int(c.method) << " option " << int(c.option));
    EXPECT_EQ(bench.item.Method(), c.expected_method);
    EXPECT_EQ(bench.item.BitFlags(), c.expected_flags);
    EXPECT_EQ(bench.item.Crc32(), CrcOf(c.content));
    EXPECT_EQ(bench.item.UnpackedSize(), static_cast<std::int64_t>(c.content.size()));
    EXPECT_EQ(bench.item.PackedSize(), static_cast<std::int64_t>(bench.output.Data().size()));
    const std::string data = Text(bench.output);
    // Stored output must equal the source byte for byte; deflated output must inflate back to it.
    EXPECT_EQ(c.expected_method == 8 ? Inflated(data) : data, c.content);
  }
}

TEST(CompressZipItem, ADeflatedResultAsLargeAsTheSourceStaysDeflated) {
  // Incompressible bytes followed by a run: somewhere the run saves exactly what the block
  // headers cost.
  const std::string noise = RandomBytes(4000, 11);
  // Searches for the first run length whose deflated size exactly equals the source size, so that
  // the tie case is tested.
  for (std::size_t run = 0; run < 400; ++run) {
    const std::string content = noise + std::string(run, 'a');
    MemoryStream in(std::vector<std::uint8_t>(content.begin(), content.end()));
    MemoryStream out;
    Deflate(&in, &out, nullptr);
    if (out.Data().size() != content.size()) continue;
    Bench bench;
    bench.Compress(content);
    EXPECT_EQ(bench.item.Method(), 8);
    EXPECT_EQ(bench.item.PackedSize(), static_cast<std::int64_t>(content.size()));
    // One such length is enough.
    return;
  }
  GTEST_SKIP() << "no run length makes the deflated size equal the source size";
}

TEST(CompressZipItem, EncryptedEntriesCarryTheHeaderAndTheDescriptorFlags) {
  Bench bench;
  bench.archive.SetCompressionMethodToUse(smStored);
  bench.archive.SetPassword("pässwörd");
  const std::string content = "confidential content";
  bench.Compress(content);
  // Masks both bits, since the call may set others as well.
  EXPECT_EQ(bench.item.BitFlags() & 0x0009, 0x0009);
  EXPECT_TRUE(bench.item.IsEncrypted());
  // For stored data, the 12-byte encryption header plus the unchanged length.
  EXPECT_EQ(bench.item.PackedSize(), static_cast<std::int64_t>(content.size()) + 12);
  EXPECT_EQ(bench.item.Crc32(), CrcOf(content));

  bench.output.Seek(0, soBeginning);
  // The check value puts the DOS time in its top 16 bits, because entries written with a data
  // descriptor take the check byte from the time, not the CRC.
  TAbDfDecryptStream decrypt(bench.output, "pässwörd", std::uint32_t{bench.item.DosTime()} << 16);
  ASSERT_TRUE(decrypt.CheckHeader());
  std::string plain(content.size(), '\0');
  decrypt.ReadBuffer(plain.data(), static_cast<std::int64_t>(plain.size()));
  EXPECT_EQ(plain, content);
}

TEST(CompressZipItem, StoringReportsEachNewPercentage) {
  Bench bench;
  bench.archive.SetCompressionMethodToUse(smStored);
  std::vector<int> reported;
  bench.archive.OnArchiveItemProgress = [&](TAbArchive*, TAbArchiveItem* item,
                                            std::uint8_t progress, bool&) {
    EXPECT_EQ(item, &bench.item);
    reported.push_back(progress);
  };
  bench.Compress(std::string(8192 * 3, 'z'));
  // 24576 bytes in 8192-byte blocks report each rounded share once: 8192/24576 = 33.3 gives 33,
  // 16384/24576 = 66.7 gives 67, then 100.
  EXPECT_EQ(reported, (std::vector<int>{33, 67, 100}));
}

TEST(CompressZipItem, AnAbortWhileStoringEndsAfterTheBlock) {
  Bench bench;
  bench.archive.SetCompressionMethodToUse(smStored);
  bench.archive.OnArchiveItemProgress = [](TAbArchive*, TAbArchiveItem*, std::uint8_t,
                                           bool& abort) { abort = true; };
  EXPECT_THROW(bench.Compress(std::string(8192 * 3, 'z')), EAbUserAbort);
  // The abort is raised at the first report, so only the first 8192-byte block has been written.
  EXPECT_EQ(bench.output.Data().size(), 8192u);
}

TEST(CompressZipItem, AnAbortWhileDeflatingIsTheCodecsAbort) {
  Bench bench;
  bench.archive.SetCompressionMethodToUse(smDeflated);
  bench.archive.OnArchiveItemProgress = [](TAbArchive*, TAbArchiveItem*, std::uint8_t,
                                           bool& abort) { abort = true; };
  // When deflating, the abort surfaces as the codec's own exception and text, not EAbUserAbort.
  try {
    bench.Compress(RandomBytes(300000));
    FAIL() << "no abort";
  } catch (const EAbAbortProgress& abort) {
    EXPECT_STREQ(abort.what(), "Process aborted by user");
  }
}

TEST(CompressZipItem, StreamSourcesAreReadFromTheirPositionAndDatedNow) {
  Bench bench;
  bench.archive.SetCompressionMethodToUse(smStored);
  bench.item.SetExternalAttributes(0x21);
  MemoryStream input(std::vector<std::uint8_t>{'s', 'k', 'i', 'p', 'k', 'e', 'e', 'p'});
  // Starts four bytes in, so only "keep" should be taken.
  input.Seek(4, soBeginning);
  const std::uint32_t before = DateTimeToDos(CurrentLocalDateTime());
  CompressZipItemFromStream(bench.archive, bench.item, bench.output, input);
  const std::uint32_t after = DateTimeToDos(CurrentLocalDateTime());
  EXPECT_EQ(Text(bench.output), "keep");
  EXPECT_EQ(bench.item.UnpackedSize(), 4);
  // The 0x21 set before the call is cleared for a stream source.
  EXPECT_EQ(bench.item.ExternalAttributes(), 0u);
  // Date in the high half and time in the low half, so the 32-bit stamps compare in time order
  // between the readings taken before and after.
  const std::uint32_t stamp = (std::uint32_t{bench.item.DosDate()} << 16) | bench.item.DosTime();
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST(CompressZipItem, DiskFilesBringTheirAttributesAndTime) {
  test::TempDir dir;
  dir.WriteFile("base/file.txt", "from the disk");
  // A fixed modification time, so the item's Unix time and DOS stamp can be compared exactly.
  ASSERT_TRUE(SetModificationTime(dir / "base/file.txt", 1600000000));
  dir.MakeFolder("base/folder");
  Bench bench;
  bench.archive.SetBaseDirectory(dir / "base");
  const std::string current = CurrentFolder();

  // Resolved against the base directory set above, not the working folder.
  bench.item.SetDiskPath("file.txt");  // relative to the base folder
  CompressZipItem(bench.archive, bench.item, bench.output);
  // The DOS attributes in the low byte, the file's Unix mode in the high half.
  EXPECT_EQ(bench.item.ExternalAttributes(),
            FileStatusOf(dir / "base/file.txt")->mode << 16 | kAttrArchive);
  EXPECT_EQ(bench.item.HostSystem(), kHostUnix);
  EXPECT_EQ(bench.item.ModifiedUnixTime(), (UnixTimestamp{1600000000, 0}));
  EXPECT_EQ(bench.item.UnpackedSize(), 13);
  EXPECT_EQ((std::uint32_t{bench.item.DosDate()} << 16) | bench.item.DosTime(),
            DateTimeToDos(FileDateTimeOf(dir / "base/file.txt")));

  TAbZipItem folder;
  MemoryStream folder_output;
  // An absolute path this time; the folder is stored with no data.
  folder.SetDiskPath(dir / "base/folder");
  CompressZipItem(bench.archive, folder, folder_output);
  EXPECT_EQ(folder.ExternalAttributes() & kAttrFolder, kAttrFolder);
  EXPECT_EQ(folder.Method(), 0);
  EXPECT_EQ(folder.PackedSize(), 0);

  TAbZipItem missing;
  missing.SetDiskPath("no such file");
  // A missing file throws, and the working folder must still be what it was before the calls.
  EXPECT_THROW(CompressZipItem(bench.archive, missing, folder_output), EAbFileNotFound);
  EXPECT_EQ(CurrentFolder(), current);
}

}  // namespace
}  // namespace kovlin
