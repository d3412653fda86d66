// The streams over a set of volumes on their own: the volume names, reads that run from one
// volume into the next, and writes that start a new volume at the threshold without cutting a
// block that must stay whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive/errors.h"
#include "platform/file_stream.h"
#include "tests/support/temp_dir.h"
#include "zip/span_read_stream.h"
#include "zip/span_write_stream.h"

namespace kovlin {
namespace {

using test::FolderListing;
using test::ReadFile;
using test::TempDir;

TEST(SpanVolumeName, ReplacesTheExtensionByItsFirstLetterAndTheNumber) {
  struct Case {
    const char* archive;
    std::uint32_t number;
    const char* name;
  };
  const Case cases[] = {
      {"/d/backup.zip", 1, "/d/backup.z01"},
      {"/d/backup.zip", 10, "/d/backup.z10"},
      {"/d/backup.zip", 99, "/d/backup.z99"},
      {"/d/backup.zip", 100, "/d/backup.z100"},
      {"/d/backup.ZIP", 2, "/d/backup.Z02"},
      {"/d/backup", 1, "/d/backup.01"},          // no extension
      {"/d/backup.", 3, "/d/backup.03"},         // a bare dot is no extension either
      {"/d/backup.z", 4, "/d/backup.z04"},       // two characters with the dot
      {"/d.old/backup", 5, "/d.old/backup.05"},  // a folder's dot is not the name's
      {"/d/my.backup.tar.zip", 7, "/d/my.backup.tar.z07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpanVolumeName(c.archive, c.number), c.name) << c.archive << " " << c.number;
  }
}

TEST(SpanBaseStream, TheImageRequestMayRenameOrAbort) {
  TAbSpanReadStream stream("/d/a.zip", 0, std::make_unique<MemoryStream>());
  int asked = 0;
  stream.OnRequestImage = [&](int number, std::string& name, bool&) {
    ++asked;
    EXPECT_EQ(number, 3);
    EXPECT_EQ(name, "/d/a.z03");
    name = "/elsewhere/part3";
  };
  EXPECT_EQ(stream.ImageName(3), "/elsewhere/part3");
  EXPECT_EQ(asked, 1);
  stream.OnRequestImage = [](int, std::string&, bool& abort) { abort = true; };
  try {
    stream.ImageName(1);
    ADD_FAILURE() << "no abort";
  } catch (const EAbUserAbort& abort) {
    EXPECT_STREQ(abort.what(), "Process aborted by user");
  }
}

class SpanStreams : public ::testing::Test {
 protected:
  // a.z01 ... and a.zip, volume i holding the given content.
  std::string WriteSet(const std::vector<std::string>& volumes) {
    const std::string archive = dir_ / "a.zip";
    for (std::size_t i = 0; i + 1 < volumes.size(); ++i) {
      dir_.WriteFile(
          SpanVolumeName(archive, static_cast<std::uint32_t>(i + 1)).substr(dir_.Path().size() + 1),
          volumes[i]);
    }
    dir_.WriteFile("a.zip", volumes.back());
    return archive;
  }
  TempDir dir_;
};

TEST_F(SpanStreams, AReadRunsFromTheEndOfOneVolumeIntoTheNext) {
  const std::string first = std::string(60, 'a') + std::string(40, 'b');
  const std::string second = std::string(60, 'c') + "tail";
  const std::string archive = WriteSet({first, second, "last volume"});
  TAbSpanReadStream stream(archive, 2, std::make_unique<FileStream>(archive, FileMode::kOpenRead));
  EXPECT_TRUE(stream.IsSplit());
  EXPECT_EQ(stream.CurrentImage(), 2);

  stream.SeekImage(0, 60);
  std::string got(100, '\0');
  EXPECT_EQ(stream.Read(got.data(), 100), 100);
  EXPECT_EQ(got, std::string(40, 'b') + std::string(60, 'c'));
  EXPECT_EQ(stream.CurrentImage(), 1);
  EXPECT_EQ(stream.Position(), 60);  // positions count within the volume

  // Past the end of every volume the read returns what there was.
  std::string rest(100, '\0');
  EXPECT_EQ(stream.Read(rest.data(), 100), 4 + 11);
  EXPECT_EQ(rest.substr(0, 15), "taillast volume");
  EXPECT_EQ(stream.Read(rest.data(), 1), 0);

  // Back to the first volume and from there to the last.
  stream.SeekImage(2, 5);
  EXPECT_EQ(stream.Read(got.data(), 6), 6);
  EXPECT_EQ(got.substr(0, 6), "volume");
}

// A decoder that steps back over bytes it read (the encryption header's check, a library that
// looks at the data's end) may cross into the neighbouring volumes.
TEST_F(SpanStreams, RelativeSeeksCrossIntoNeighbouringVolumes) {
  const std::string archive = WriteSet({"0123456789", "abcdef", "LAST"});
  TAbSpanReadStream reader(archive, 2, std::make_unique<FileStream>(archive, FileMode::kOpenRead));
  reader.SeekImage(0, 8);
  const auto read = [&reader](int count) {
    std::string got(static_cast<std::size_t>(count), '\0');
    got.resize(static_cast<std::size_t>(reader.Read(got.data(), count)));
    return got;
  };
  EXPECT_EQ(read(4), "89ab");
  EXPECT_EQ(reader.Seek(-4, soCurrent), 8);  // back into the first volume
  EXPECT_EQ(reader.CurrentImage(), 0);
  EXPECT_EQ(read(2), "89");
  EXPECT_EQ(reader.Seek(10, soCurrent), 4);  // over the whole second volume into the last
  EXPECT_EQ(reader.CurrentImage(), 2);
  EXPECT_EQ(read(10), "");
  EXPECT_EQ(reader.Seek(-5, soCurrent), 5);
  EXPECT_EQ(read(3), "fLA");
  EXPECT_EQ(reader.Seek(-13, soCurrent), 5);
  EXPECT_EQ(reader.CurrentImage(), 0);
  EXPECT_EQ(read(1), "5");
  // Before the first byte and past the last there is nothing to go to.
  for (std::int64_t offset : {-7, 30}) {
    EXPECT_THROW(reader.Seek(offset, soCurrent), EAbException) << offset;
  }
}

TEST_F(SpanStreams, OnlyRelativeSeeksAreAllowedAndNothingWritten) {
  const std::string archive = WriteSet({"first", "last"});
  TAbSpanReadStream reader(archive, 1, std::make_unique<FileStream>(archive, FileMode::kOpenRead));
  EXPECT_EQ(reader.Seek(0, soCurrent), 0);
  for (const auto& [offset, origin] : {std::pair{0, soBeginning}, {0, soEnd}}) {
    try {
      reader.Seek(offset, origin);
      ADD_FAILURE() << "seek allowed";
    } catch (const EAbException& failure) {
      EXPECT_STREQ(failure.what(), "TAbSpanReadStream.Seek unsupported");
    }
  }
  try {
    reader.Write("x", 1);
    ADD_FAILURE() << "write allowed";
  } catch (const EAbException& failure) {
    EXPECT_STREQ(failure.what(), "TAbSpanReadStream.Write unsupported");
  }

  TAbSpanWriteStream writer(dir_ / "new.zip", 100,
                            std::make_unique<FileStream>(dir_ / "new.zip", FileMode::kCreate));
  char byte = 0;
  try {
    writer.Read(&byte, 1);
    ADD_FAILURE() << "read allowed";
  } catch (const EAbException& failure) {
    EXPECT_STREQ(failure.what(), "TAbSpanWriteStream.Read unsupported");
  }
  try {
    writer.Seek(0, soBeginning);
    ADD_FAILURE() << "seek allowed";
  } catch (const EAbException& failure) {
    EXPECT_STREQ(failure.what(), "TAbSpanWriteStream.Seek unsupported");
  }
}

TEST_F(SpanStreams, AMissingVolumeFailsWithItsName) {
  const std::string archive = WriteSet({"first", "second", "last"});
  std::remove((dir_ / "a.z02").c_str());
  TAbSpanReadStream stream(archive, 2, std::make_unique<FileStream>(archive, FileMode::kOpenRead));
  stream.SeekImage(0, 0);
  std::string got(20, '\0');
  try {
    stream.Read(got.data(), 20);
    ADD_FAILURE() << "read past a missing volume";
  } catch (const FileOpenError& failure) {
    EXPECT_NE(std::string(failure.what()).find("a.z02"), std::string::npos) << failure.what();
  }
}

TEST_F(SpanStreams, WritesFillEachVolumeUpToTheThreshold) {
  const std::string archive = dir_ / "a.zip";
  {
    TAbSpanWriteStream stream(archive, 10,
                              std::make_unique<FileStream>(archive, FileMode::kCreate));
    EXPECT_EQ(stream.Write("0123456789abcdefghijklmnopqrstuvwxyz", 36), 36);
    EXPECT_EQ(stream.CurrentImage(), 3u);
    EXPECT_EQ(stream.Position(), 6);
  }
  EXPECT_EQ(FolderListing(dir_.Path()),
            (std::vector<std::string>{"a.z01", "a.z02", "a.z03", "a.zip"}));
  EXPECT_EQ(ReadFile(dir_ / "a.z01"), "0123456789");
  EXPECT_EQ(ReadFile(dir_ / "a.z03"), "klmnopqrst");
  EXPECT_EQ(ReadFile(archive), "uvwxyz");
}

// A block that must stay whole (a header) moves to the next volume when it does not fit; the
// part that was already written is taken back. With fail-if-no-room the new volume is started
// but left empty, and the caller learns that the block was not written.
TEST_F(SpanStreams, AnUnspannedBlockNeverStraddlesTwoVolumes) {
  const std::string archive = dir_ / "a.zip";
  TAbSpanWriteStream stream(archive, 10, std::make_unique<FileStream>(archive, FileMode::kCreate));
  stream.WriteBuffer("123456", 6);
  EXPECT_TRUE(stream.WriteUnspanned("HEADER", 6, false));
  EXPECT_EQ(stream.CurrentImage(), 1u);
  EXPECT_EQ(stream.Position(), 6);
  EXPECT_TRUE(stream.WriteUnspanned("abcd", 4, true));  // exactly fills the volume
  EXPECT_FALSE(stream.WriteUnspanned("END", 3, true));
  EXPECT_EQ(stream.CurrentImage(), 2u);
  EXPECT_EQ(stream.Position(), 0);
  // A block over the threshold goes whole onto a volume of its own.
  EXPECT_TRUE(stream.WriteUnspanned("0123456789ABC", 13, false));
  stream.ReleaseStream();
  EXPECT_EQ(ReadFile(dir_ / "a.z01"), "123456");
  EXPECT_EQ(ReadFile(dir_ / "a.z02"), "HEADERabcd");
  EXPECT_EQ(ReadFile(archive), "0123456789ABC");

  TAbSpanWriteStream closed(archive, 10, nullptr);
  EXPECT_EQ(closed.Write("x", 1), 0);
  EXPECT_THROW(closed.WriteUnspanned("x", 1, false), StreamError);
}

// The volume just finished takes its numbered name through the image request; a rename that
// fails stops the write rather than letting the next volume empty the finished one.
TEST_F(SpanStreams, TheFinishedVolumeIsRenamedOrTheWriteStops) {
  const std::string archive = dir_ / "a.zip";
  {
    TAbSpanWriteStream stream(archive, 4, std::make_unique<FileStream>(archive, FileMode::kCreate));
    stream.OnRequestImage = [&](int number, std::string& name, bool&) {
      name = dir_ / ("part" + std::to_string(number));
    };
    stream.WriteBuffer("abcdefgh", 8);
  }
  EXPECT_EQ(ReadFile(dir_ / "part1"), "abcd");
  EXPECT_EQ(ReadFile(archive), "efgh");

  const std::string other = dir_ / "b.zip";
  TAbSpanWriteStream stream(other, 4, std::make_unique<FileStream>(other, FileMode::kCreate));
  stream.OnRequestImage = [&](int, std::string& name, bool&) { name = dir_ / "no/such/dir"; };
  EXPECT_THROW(stream.WriteBuffer("abcdefgh", 8), IoError);
  EXPECT_EQ(ReadFile(other), "abcd");
}

}  // namespace
}  // namespace kovlin
