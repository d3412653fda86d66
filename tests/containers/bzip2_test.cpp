// BZIP2 files made with the library here: the content check, the name of the one file, streams
// that follow one another, damaged and cut data, and what a save writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/errors.h"
#include "containers/bzip2_archive.h"
#include "containers/bzip2_check.h"
#include "platform/stream.h"
#include "tests/support/temp_dir.h"
#include "unzip/bzip2_streams.h"

namespace kovlin {
namespace {

// Compresses data in memory into a whole bzip2 stream; the compressor's scope closes after Finish,
// so it is gone before the output is rewound and read back in full.
std::string Compressed(const std::string& data) {
  MemoryStream output;
  {
    TBZCompressionStream compressor(8, output);
    compressor.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    compressor.Finish();
  }
  std::string bytes(static_cast<std::size_t>(output.Size()), '\0');
  output.SetPosition(0);
  output.ReadBuffer(bytes.data(), output.Size());
  return bytes;
}

// Text that does not repeat, so that damage in its compressed form shows.
std::string Varied(std::size_t count) {
  std::string text;
  // Joins the numbers i*7919 mod 100003 with spaces (0, 7919, 15838, ...) until count characters
  // exist; the cut may end mid-number.
  for (std::size_t i = 0; text.size() < count; ++i) text += std::to_string(i * 7919 % 100003) + ' ';
  return text.substr(0, count);
}

// Builds one 512-byte tar header for an empty regular file, with mode, size and mtime at offsets
// 100, 124 and 136 and the type flag at 156, then adds two zero blocks that end the archive.
std::string TarOf(const std::string& name) {
  std::string block(512, '\0');
  block.replace(0, name.size(), name);
  block.replace(100, 7, "0000644");
  block.replace(124, 11, "00000000000");
  block.replace(136, 11, "14000000000");
  block[156] = '0';
  // The checksum is the byte sum with its own eight bytes counted as spaces, written as six octal
  // digits and a NUL, which leaves the eighth byte a space.
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  block.replace(148, 7, std::string(field, 6) + '\0');
  return block + std::string(1024, '\0');
}

class Bzip2Test : public ::testing::Test {
 protected:
  std::unique_ptr<TAbBzip2Archive> Open(const std::string& name, const std::string& bytes) {
    auto archive =
        std::make_unique<TAbBzip2Archive>(dir_.WriteFile(name, bytes), FileMode::kOpenReadWrite);
    archive->Load();
    return archive;
  }
  test::TempDir dir_;
};

TEST(Bzip2Names, ThePlainFileIsNamedAfterTheArchive) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/x/notes.txt.bz2", "notes.txt"}, {"data.tbz2", "data.tar"}, {"DATA.TBZ", "DATA.tar"},
      {"noextension", "noextension"},    {"", "unknown"},           {"dir/.bz2", "unknown"},
  };
  // The content name drops .bz2, turns .tbz and .tbz2 into .tar keeping the stem's case, strips
  // the folder, and gives unknown when no stem is left.
  for (const auto& [archive, content] : cases)
    EXPECT_EQ(Bzip2ContentName(archive), content) << archive;
}

TEST_F(Bzip2Test, TheContentCheckTellsTarFromOtherDataAndRestoresThePosition) {
  std::string digit_zero = Compressed("x");
  // The byte after BZh is the block-size digit, which bzip2 allows only from 1 to 9.
  digit_zero[3] = '0';
  struct Case {
    const char* what;
    std::string bytes;
    TAbArchiveType kind;
  };
  // Bytes that begin BZh9 without the block magic are refused, while a stream whose decoded start
  // cannot be read as a tar header stays plain bzip2.
  const std::vector<Case> cases = {
      {"a tar", Compressed(TarOf("inside.txt")), kindBzippedTar},
      {"text", Compressed(Varied(5000)), kindBzip2},
      // Shorter than the 1024 bytes the check looks at: still a bzip2 file.
      {"a short text", Compressed("short"), kindBzip2},
      {"damaged data after a good header", Compressed(Varied(5000)).substr(0, 40), kindBzip2},
      {"block size digit 0", digit_zero, kindUnknown},
      {"no bzip2 at all", "BZh9 but no block magic", kindUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
    // The check starts with the stream away from its beginning and must leave it at that same
    // position.
    stream.SetPosition(3);
    EXPECT_EQ(CheckBzip2Stream(stream), c.kind);
    EXPECT_EQ(stream.Position(), 3);
  }
}

TEST_F(Bzip2Test, StreamsThatFollowOneAnotherAreOneContent) {
  const std::string one = Varied(3000), two = Varied(7000);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"two streams", Compressed(one) + Compressed(two)},
      {"and bytes that begin no stream", Compressed(one) + Compressed(two) + "trailing text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both streams, and any following bytes that begin no stream, form one item named after the
    // archive without .bz2.
    auto archive = Open("joined.txt.bz2", c.bytes);
    ASSERT_EQ(archive->Count(), 1);
    EXPECT_EQ(archive->ItemList()[0]->StoredName(), "joined.txt");
    EXPECT_NO_THROW(archive->TestEntry(0));
    // Twice: each extraction starts from the beginning.
    for (int round = 0; round < 2; ++round) {
      archive->ExtractEntryToFile(0, dir_ / "joined.txt");
      EXPECT_EQ(test::ReadFile(dir_ / "joined.txt"), one + two);
    }
  }
}

TEST_F(Bzip2Test, DamageFailsTestAndExtractionWithTheLibrarysErrorAndLeavesNoFile) {
  std::string flipped = Compressed(Varied(20000));
  // Flips one bit halfway through the compressed data, the case that expects the corruption
  // message rather than the end-of-input one.
  flipped[flipped.size() / 2] ^= 0x10;
  const std::string whole = Compressed(Varied(20000));
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // The third case appends the first 200 bytes of a second copy, so the first stream is whole and
  // only the one after it is cut.
  const std::vector<Case> cases = {
      {"a flipped byte", flipped, "bzip2: data is corrupt"},
      {"cut short", whole.substr(0, whole.size() - 50), "bzip2: unexpected end of input"},
      {"a second stream cut short", whole + whole.substr(0, 200), "bzip2: unexpected end of input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = Open("damaged.bz2", c.bytes);
    try {
      archive->TestEntry(0);
      ADD_FAILURE() << "the test passed";
    } catch (const std::exception& failure) {
      EXPECT_STREQ(failure.what(), c.message);
    }
    // Rewritten each round, so the check after a failed extraction compares against a known old
    // content.
    dir_.WriteFile("target/kept.txt", "old");
    EXPECT_ANY_THROW(archive->ExtractEntryToFile(0, dir_ / "target/kept.txt"));
    EXPECT_EQ(test::ReadFile(dir_ / "target/kept.txt"), "old");
    EXPECT_ANY_THROW(archive->ExtractEntryToFile(0, dir_ / "target/new.txt"));
    // A failed extraction to a new name leaves no file behind.
    EXPECT_EQ(test::FolderListing(dir_ / "target"), std::vector<std::string>{"kept.txt"});
  }
}

TEST_F(Bzip2Test, TestEntryWantsTheHeaderAndSaysSoInItsOwnWords) {
  // Load still lists one item for bytes with no bzip2 header; only testing the entry finds the
  // fault.
  auto archive = Open("not.bz2", "plain text, no header");
  ASSERT_EQ(archive->Count(), 1);
  try {
    archive->TestEntry(0);
    ADD_FAILURE() << "the test passed";
  } catch (const EBZDecompressionError& failure) {
    EXPECT_STREQ(failure.what(), "bzip2: not a bzip2 stream");
  }
}

TEST_F(Bzip2Test, APlainFileTakesOneFileAndTarModeRebuildsTheTar) {
  dir_.WriteFile("src/a.txt", Varied(4000));
  dir_.WriteFile("src/b.txt", "b");
  {
    TAbBzip2Archive archive(dir_ / "a.txt.bz2", FileMode::kCreate);
    archive.SetBaseDirectory(dir_ / "src");
    archive.AddFiles("a.txt", 0);
    // A plain bzip2 file holds one file, so a second AddFiles fails with the gzip exception type
    // and a.txt alone is saved, as its 4000 extracted bytes show.
    EXPECT_THROW(archive.AddFiles("b.txt", 0), EAbGzipException);
    archive.Save();
  }
  auto plain = Open("copy.bz2", test::ReadFile(dir_ / "a.txt.bz2"));
  MemoryStream out;
  plain->ExtractEntryToStream(0, out);
  EXPECT_EQ(out.Size(), 4000);

  {
    TAbBzip2Archive archive(dir_ / "box.tbz", FileMode::kCreate);
    // Tar mode is set before any file is added, so *.txt adds both files as entries of a tar that
    // is then compressed.
    archive.SetHoldsTar(true);
    archive.SetPresentTarEntries(true);
    archive.SetBaseDirectory(dir_ / "src");
    archive.AddFiles("*.txt", 0);
    archive.Save();
  }
  TAbBzip2Archive reread(dir_ / "box.tbz", FileMode::kOpenRead);
  // The reopened archive lists tar entries only with both tar settings on before Load; they come
  // back as a.txt then b.txt.
  reread.SetHoldsTar(true);
  reread.SetPresentTarEntries(true);
  reread.Load();
  ASSERT_EQ(reread.Count(), 2);
  EXPECT_EQ(reread.ItemList()[0]->StoredName(), "a.txt");
  EXPECT_EQ(reread.ItemList()[1]->StoredName(), "b.txt");
}

}  // namespace
}  // namespace kovlin
