// Zip64 both ways, at full size: an archive of 70,000 files and one with an entry of more than
// 4 GiB, written here and accepted by the other archivers, and archives of 70,000 entries
// written by them and read here. Minutes of work and gigabytes of data: the sanitizer build
// leaves them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "components/unzipper.h"
#include "components/zipper.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "zip/compress_item.h"
#include "zip/zip_archive.h"

namespace kovlin {
namespace {

using test::Quoted;
using test::RunCommand;

#ifdef KOVLIN_SANITIZE_BUILD
// GTEST_SKIP returns from the function it appears in, so this macro works only as the first
// statement of a test body, before any work is done.
#define KOVLIN_SKIP_HEAVY() GTEST_SKIP() << "too heavy for the sanitizer build"
#else
// Outside sanitizer builds the call expands to an expression that does nothing, so the semicolon
// after it still ends a statement.
#define KOVLIN_SKIP_HEAVY() static_cast<void>(0)
#endif

// Python's view of every entry: sizes, CRC-32 and local header offset.
const char kPythonListing[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if len(sys.argv) > 2:
        print(z.testzip())
    for i in z.infolist():
        print(i.file_size, i.compress_size, "%08x" % i.CRC, i.header_offset)
)";

// Prints one line per item in the same order and format as kPythonListing: unpacked size, packed
// size, CRC-32 as eight lower-case hex digits, and local header offset. The two outputs can then
// be compared as whole strings.
std::string OurListing(const TAbArchive& archive) {
  std::ostringstream out;
  for (int i = 0; i < archive.Count(); ++i) {
    const auto& item = static_cast<const TAbZipItem&>(*archive.ItemList()[i]);
    char crc[9];
    // Nine bytes hold the eight hex digits and the terminating null.
    std::snprintf(crc, sizeof crc, "%08x", item.Crc32());
    out << item.UnpackedSize() << " " << item.PackedSize() << " " << crc << " "
        << item.LocalHeaderOffset() << "\n";
  }
  return out.str();
}

void ExpectPeersAccept(const std::string& archive) {
  // Both peers must exit with status 0. Failure output is cut to 2,000 characters so that a
  // listing of 70,000 entries cannot flood the log.
  const auto unzip = RunCommand("unzip -tq " + Quoted(archive));
  EXPECT_EQ(unzip.status, 0) << unzip.output.substr(0, 2000);
  const auto seven = RunCommand("7zz t -bd " + Quoted(archive) + " >/dev/null");
  EXPECT_EQ(seven.status, 0) << seven.output.substr(0, 2000);
}

// Opens the archive here and compares every entry with Python's view of it.
void ExpectSameAsPython(const std::string& archive, std::size_t entries, bool test_data) {
  TAbUnZipper unzipper;
  unzipper.SetFileName(archive);
  // ASSERT stops here on a wrong count, before Python is started.
  ASSERT_EQ(unzipper.Count(), static_cast<int>(entries));
  // 70,000 entries do not fit the 16-bit count of the classic end record, so this also checks that
  // the Zip64 count is the one read.
  EXPECT_EQ(unzipper.ZipArchive()->EndRecord().TotalEntries(), entries);
  std::vector<std::string> arguments{archive};
  // Any second argument makes the script run testzip first, which reads every entry's data and
  // prints None when all of it checks out. The comparison below therefore expects that line ahead
  // of the listing.
  if (test_data) arguments.push_back("test");
  const auto python = test::RunPython(kPythonListing, arguments);
  ASSERT_EQ(python.status, 0) << python.output.substr(0, 2000);
  EXPECT_EQ((test_data ? "None\n" : "") + OurListing(*unzipper.Archive()), python.output);
}

TEST(Zip64Interop, SeventyThousandFilesBothWays) {
  KOVLIN_SKIP_HEAVY();
  // 70 folders of 1,000 files give 70,000 entries, more than the 65,535 the classic end record can
  // count.
  constexpr int kFolders = 70;
  constexpr int kFilesPerFolder = 1000;
  test::TempDir dir;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const std::string name = "many/f" + std::to_string(folder) + "/n" + std::to_string(file);
      // Each file's text carries its number, so every file's content differs; for example, folder
      // 3, file 7 writes "file 3007\n".
      dir.WriteFile(name, "file " + std::to_string(folder * kFilesPerFolder + file) + "\n");
    }
  }
  const std::size_t total = kFolders * kFilesPerFolder;
  {
    TAbZipper zipper;
    // soRecurse makes AddFiles descend into the folders f0 to f69.
    zipper.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
    zipper.SetBaseDirectory(dir / "many");
    zipper.SetFileName(dir / "many.zip");
    zipper.AddFiles("*.*", 0);
    // The zipper lives in its own block, so it is gone before the peers and Python open the file.
    zipper.Save();
  }
  ExpectPeersAccept(dir / "many.zip");
  ExpectSameAsPython(dir / "many.zip", total, /*test_data=*/true);

  // Each peer works from inside the tree, so it stores names relative to it.
  const std::string tree = "cd " + Quoted(dir / "many") + " && ";
  ASSERT_EQ(RunCommand(tree + "zip -q -r ../infozip.zip .").status, 0);
  ASSERT_EQ(RunCommand(tree + "7zz a -tzip -bd ../seven.zip . >/dev/null").status, 0);
  // Python's writer walks the tree with os.walk and stores only files.
  ASSERT_EQ(RunCommand(tree + "python3 -c \"import zipfile, os\n"
                              "with zipfile.ZipFile('../python.zip', 'w') as z:\n"
                              "    for root, dirs, files in os.walk('.'):\n"
                              "        for f in files: z.write(os.path.join(root, f))\n\"")
                .status,
            0);
  for (const std::string name : {"infozip.zip", "seven.zip", "python.zip"}) {
    SCOPED_TRACE(name);
    // Info-ZIP and 7-Zip also store the folders.
    TAbUnZipper unzipper;
    unzipper.SetFileName(dir / name);
    const auto python = test::RunPython(kPythonListing, {dir / name});
    ASSERT_EQ(python.status, 0);
    EXPECT_EQ(OurListing(*unzipper.Archive()), python.output);
    // GE rather than EQ, because folder entries can add to the 70,000 files.
    EXPECT_GE(unzipper.Count(), static_cast<int>(total));
    // An archive written by a peer with this many entries must need Zip64 on reading as well.
    EXPECT_TRUE(unzipper.ZipArchive()->EndRecord().NeedsZip64());
  }
}

// Zeros without end, up to a size: a source of any size that costs no memory.
class ZeroStream : public Stream {
 public:
  // size is the number of bytes Read yields before it reports 0.
  explicit ZeroStream(std::int64_t size) : size_(size) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // The bytes left, at least 0 and at most count. With size 10, position 8 and count 4 this is
    // 2; a position that Seek moved past the end gives 0.
    const std::int64_t n = std::clamp<std::int64_t>(size_ - position_, 0, count);
    std::memset(buffer, 0, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  // Writes are refused by reporting 0 bytes.
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    // The new position is offset from 0, from the current position or from size_, as origin
    // chooses.
    position_ = (origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_) + offset;
    return position_;
  }

 private:
  std::int64_t size_;
  std::int64_t position_ = 0;
};

TEST(Zip64Interop, AnEntryOfMoreThanFourGiB) {
  KOVLIN_SKIP_HEAVY();
  // 2^32 + 3 MiB + 5 = 4,298,113,029 bytes, more than the 4,294,967,295 a 32-bit size field can
  // hold.
  constexpr std::int64_t kSize = (std::int64_t{1} << 32) + 3 * 1024 * 1024 + 5;
  test::TempDir dir;
  dir.WriteFile("small.txt", "a small file after the big one");
  const std::string path = dir / "huge.zip";
  {
    TAbZipArchive archive(path, FileMode::kCreate);
    // Both helpers are set so that Save can compress the item added from a file and the one added
    // from the stream.
    archive.InsertHelper = [](TAbZipArchive& owner, TAbZipItem& item, Stream& output) {
      CompressZipItem(owner, item, output);
    };
    archive.InsertFromStreamHelper = [](TAbZipArchive& owner, TAbZipItem& item, Stream& output,
                                        Stream* input) {
      CompressZipItemFromStream(owner, item, output, *input);
    };
    ZeroStream zeros(kSize);
    auto item = NewZipItemForFile("zeros.bin", "zeros.bin");
    // actStreamAdd makes Save take this item's data from the stream given to SetInStream.
    item->SetAction(actStreamAdd);
    archive.ItemList().Add(std::move(item));
    archive.SetInStream(&zeros);
    archive.SetBaseDirectory(dir.Path());
    archive.AddFiles("small.txt", 0);
    // Save runs while zeros is still alive in this block.
    archive.Save();
  }
  ExpectPeersAccept(path);
  ExpectSameAsPython(path, 2, /*test_data=*/true);
  TAbUnZipper unzipper;
  unzipper.SetFileName(path);
  const auto& big = static_cast<const TAbZipItem&>(*unzipper.GetItem(0));
  EXPECT_EQ(big.UnpackedSize(), kSize);
  // The central directory's 32-bit size field holds the 0xFFFFFFFF marker, so the real size must
  // come from the Zip64 extra field. Under the ZIP format, 45 (version 4.5) is the version needed
  // for Zip64.
  EXPECT_EQ(big.DirectoryHeader().UncompressedSize(), 0xFFFFFFFFu);
  EXPECT_EQ(big.VersionNeeded(), 45);
}

}  // namespace
}  // namespace kovlin
