// Reading, testing, extracting and saving tar archives built block by block here: the ustar
// prefix, the end of the entries, records, unsupported kinds, pax read-only archives, hostile
// names and links, damaged headers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "containers/tar_archive.h"
#include "containers/tar_check.h"
#include "platform/stream.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/hostile_names.h"

// Entries below name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kovlin {
namespace {

// Builds archives header by header, with the layout written out here rather than taken from the
// code under test.
class TarBuilder {
 public:
  struct Entry {
    std::string name;
    char flag = '0';
    std::string data;
    std::string prefix;
    std::string link;
    std::string magic = std::string(
        "ustar\0"
        "00",
        8);
    long mtime = 1600000000;
    long size = -1;  // -1: the data's size
    long mode = 0644;
    long devmajor = 0;
    long devminor = 0;
  };

  TarBuilder& Add(const Entry& entry) {
    std::string header(512, '\0');
    std::memcpy(&header[0], entry.name.data(), std::min<std::size_t>(entry.name.size(), 100));
    std::snprintf(&header[100], 8, "%07lo", entry.mode);
    std::snprintf(&header[329], 8, "%07lo", entry.devmajor);
    std::snprintf(&header[337], 8, "%07lo", entry.devminor);
    std::memcpy(&header[108], "0000000", 7);
    std::memcpy(&header[116], "0000000", 7);
    const long size = entry.size >= 0 ? entry.size : static_cast<long>(entry.data.size());
    std::snprintf(&header[124], 12, "%011lo", size);
    std::snprintf(&header[136], 12, "%011lo", entry.mtime);
    header[156] = entry.flag;
    std::memcpy(&header[157], entry.link.data(), std::min<std::size_t>(entry.link.size(), 100));
    std::memcpy(&header[257], entry.magic.data(), entry.magic.size());
    std::memcpy(&header[345], entry.prefix.data(), entry.prefix.size());
    unsigned sum = 8 * ' ';
    for (int i = 0; i < 512; ++i) {
      if (i < 148 || i >= 156) sum += static_cast<unsigned char>(header[i]);
    }
    std::snprintf(&header[148], 8, "%06o", sum);
    bytes_ += header;
    bytes_ += entry.data;
    bytes_.append((512 - entry.data.size() % 512) % 512, '\0');
    return *this;
  }

  // A pax record of the given type ('x' or 'g') holding "key=value" lines.
  TarBuilder& Pax(char flag, const std::vector<std::string>& records) {
    std::string data;
    for (const std::string& record : records) {
      // The length counts itself: try the width that results.
      std::size_t length = record.size() + 3;
      while (std::to_string(length).size() + record.size() + 2 != length) ++length;
      data += std::to_string(length) + " " + record + "\n";
    }
    return Add({.name = "PaxHeader", .flag = flag, .data = data});
  }

  TarBuilder& End() {
    bytes_.append(1024, '\0');
    return *this;
  }
  TarBuilder& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }

  std::vector<std::uint8_t> Bytes() const { return {bytes_.begin(), bytes_.end()}; }
  std::string Text() const { return bytes_; }

 private:
  std::string bytes_;
};

struct Unhandled {
  std::vector<std::string> names;
};

class TarReadTest : public ::testing::Test {
 protected:
  TAbTarArchive& Open(const TarBuilder& builder) {
    stream_ = std::make_unique<MemoryStream>(builder.Bytes());
    archive_ = std::make_unique<TAbTarArchive>(stream_.get(), "test.tar");
    archive_->OnConfirmProcessItem = [this](TAbArchive*, TAbArchiveItem* item, TAbProcessType type,
                                            bool&) {
      if (type == ptFoundUnhandled) unhandled_.push_back(item->StoredName());
    };
    archive_->Load();
    return *archive_;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < archive_->Count(); ++i)
      names.push_back(archive_->ItemList()[i]->StoredName());
    return names;
  }

  std::string Content(int index) {
    MemoryStream out;
    archive_->ExtractEntryToStream(index, out);
    return std::string(out.Data().begin(), out.Data().end());
  }

  test::TempDir dir_;
  std::unique_ptr<MemoryStream> stream_;
  std::unique_ptr<TAbTarArchive> archive_;
  std::vector<std::string> unhandled_;
};

using Strings = std::vector<std::string>;

TEST_F(TarReadTest, UstarPrefixAndNameMakeOnePath) {
  TAbTarArchive& archive =
      Open(TarBuilder().Add({.name = "file", .data = "abc", .prefix = "dir"}).End());
  EXPECT_EQ(Names(), Strings{"dir/file"});
  EXPECT_EQ(archive.Format(), tar::tarUstar);
  EXPECT_EQ(Content(0), "abc");
}

TEST_F(TarReadTest, TheOldGnuLayoutHasNoPrefix) {
  // Old GNU keeps other data where ustar has its prefix.
  Open(TarBuilder()
           .Add({.name = "file", .prefix = "atime", .magic = std::string("ustar  \0", 8)})
           .End());
  EXPECT_EQ(Names(), Strings{"file"});
  EXPECT_EQ(archive_->Format(), tar::tarOldGnu);
}

TEST_F(TarReadTest, AZeroBlockOrAShortBlockEndsTheEntries) {
  Open(TarBuilder().Add({.name = "a", .data = "1"}).End().Add({.name = "after", .data = "2"}));
  EXPECT_EQ(Names(), Strings{"a"});
  Open(TarBuilder().Add({.name = "a", .data = "1"}).Raw(std::string(100, 'x')));
  EXPECT_EQ(Names(), Strings{"a"});
  Open(TarBuilder().End());
  EXPECT_EQ(Names(), Strings{});
  // No entry gives a layout to keep: new entries take GNU tar's.
  EXPECT_EQ(archive_->Format(), tar::tarOldGnu);
}

// A new archive is written in the GNU layout with its owners' names; an archive read from disk
// keeps its own layout for the entries added to it.
TEST_F(TarReadTest, NewArchivesTakeTheGnuLayoutAndOthersKeepTheirOwn) {
  const std::string file = dir_.WriteFile("new.txt", "new");
  const std::string gnu("ustar  \0", 8),
      ustar(
          "ustar\0"
          "00",
          8),
      v7(8, '\0');
  struct Case {
    const char* name;
    std::string existing;  // the archive's bytes before the add
    std::string magic;     // of the entry added
    bool owner_names;
  };
  const Case cases[] = {
      {"new", "", gnu, true},
      {"end blocks only", TarBuilder().End().Text(), gnu, true},
      {"v7", TarBuilder().Add({.name = "a", .data = "1", .magic = v7}).End().Text(), v7, false},
      {"ustar", TarBuilder().Add({.name = "a", .data = "1"}).End().Text(), ustar, true},
      {"gnu", TarBuilder().Add({.name = "a", .data = "1", .magic = gnu}).End().Text(), gnu, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unhandled_.clear();
    TAbTarArchive& archive = Open(TarBuilder().Raw(c.existing));
    archive.AddItem(archive.NewItemForFile(file));
    archive.Save();
    const std::string saved(stream_->Data().begin(), stream_->Data().end());
    // After the one entry there; end blocks alone give way to the new entry.
    const std::size_t header = c.existing.size() > 1024 ? 1024 : 0;
    ASSERT_GE(saved.size(), header + 512);
    EXPECT_EQ(saved.substr(0, header), c.existing.substr(0, header));
    EXPECT_NE(saved.substr(header, 100).find(std::string("new.txt\0", 8)), std::string::npos);
    EXPECT_EQ(saved.substr(header + 257, 8), c.magic);
    EXPECT_EQ(saved[header + 156], c.magic == v7 ? '\0' : '0');
    const std::string uname = saved.substr(header + 265, 32);
    EXPECT_EQ(uname.front() != '\0', c.owner_names) << uname;
  }
}

TEST_F(TarReadTest, DataIsSkippedByItsPaddedSize) {
  const std::string big(1000, 'q');
  Open(TarBuilder()
           .Add({.name = "big", .data = big})
           .Add({.name = "folder/", .flag = '5'})
           .Add({.name = "link", .flag = '2', .link = "big"})
           .Add({.name = "last", .data = "z"})
           .End());
  EXPECT_EQ(Names(), (Strings{"big", "folder/", "link", "last"}));
  EXPECT_EQ(Content(0), big);
  EXPECT_TRUE(archive_->ItemList()[1]->IsFolder());
  EXPECT_EQ(archive_->TarItemAt(2).LinkName(), "big");
  EXPECT_EQ(Content(3), "z");
}

// An entry of a type no reader knows is reported and listed, stepped over by its size, refused
// when extracted, and kept byte for byte when the archive is saved.
TEST_F(TarReadTest, UnknownKindsAreReportedListedSteppedRefusedAndKept) {
  const std::string bytes = TarBuilder()
                                .Add({.name = "odd", .flag = 'Z', .data = std::string(700, 'o')})
                                .Add({.name = "fifo", .flag = '6'})
                                .Add({.name = "next", .data = "n"})
                                .End()
                                .Text();
  TAbTarArchive& archive = Open(TarBuilder().Raw(bytes));
  EXPECT_EQ(Names(), (Strings{"odd", "fifo", "next"}));
  EXPECT_EQ(unhandled_, Strings{"odd"});
  EXPECT_EQ(Content(2), "n");
  EXPECT_EQ(archive.ItemList()[0]->UnixMode(), 0644u);  // no type of its own
  MemoryStream out;
  try {
    archive.ExtractEntryToStream(0, out);
    ADD_FAILURE() << "an entry of unknown type was extracted";
  } catch (const EAbTarException& failure) {
    EXPECT_NE(std::string(failure.what()).find("unknown type 'Z'"), std::string::npos)
        << failure.what();
  }
  EXPECT_EQ(out.Size(), 0);

  archive.AddItem(archive.NewItemForFile(dir_.WriteFile("new.txt", "new")));
  archive.Save();
  const std::string saved(stream_->Data().begin(), stream_->Data().end());
  EXPECT_EQ(saved.substr(0, 3 * 512), bytes.substr(0, 3 * 512));
  Open(TarBuilder().Raw(saved));
  Strings names = Names();
  ASSERT_EQ(names.size(), 4u);
  names.pop_back();  // the new file, by its whole path
  EXPECT_EQ(names, (Strings{"odd", "fifo", "next"}));
}

TEST_F(TarReadTest, GnuLongNameAndLinkRecordsGiveTheNames) {
  const std::string long_name = std::string(150, 'n') + "/" + std::string(50, 'm');
  const std::string long_link = std::string(130, 'l');
  const std::string gnu("ustar  \0", 8);
  Open(TarBuilder()
           .Add({.name = "././@LongLink", .flag = 'L', .data = long_name + '\0', .magic = gnu})
           .Add({.name = long_name.substr(0, 100), .data = "data", .magic = gnu})
           .Add({.name = "././@LongLink", .flag = 'K', .data = long_link + '\0', .magic = gnu})
           .Add({.name = "s", .flag = '2', .link = long_link.substr(0, 100), .magic = gnu})
           .End());
  EXPECT_EQ(Names(), (Strings{long_name, "s"}));
  EXPECT_EQ(Content(0), "data");
  EXPECT_EQ(archive_->TarItemAt(1).LinkName(), long_link);
  EXPECT_EQ(archive_->Format(), tar::tarOldGnu);
}

TEST_F(TarReadTest, PaxKeysApplyToTheirEntryAndGlobalOnesToAllAfter) {
  const std::string long_path = "ğüşiöç/" + std::string(120, 'p') + "/файл.txt";
  Open(TarBuilder()
           .Pax('g', {"mtime=1234567890.5"})
           .Pax('x', {"path=" + long_path, "size=5"})
           .Add({.name = "cut-name", .data = "12345", .size = 3})
           .Pax('x', {"mtime=1000000000"})
           .Add({.name = "second", .data = "2"})
           .Add({.name = "third", .data = "3"})
           .End());
  EXPECT_EQ(Names(), (Strings{long_path, "second", "third"}));
  EXPECT_EQ(Content(0), "12345");
  EXPECT_EQ(archive_->TarItemAt(0).Mtime(), 1234567890);
  EXPECT_EQ(archive_->TarItemAt(1).Mtime(), 1000000000);
  EXPECT_EQ(archive_->TarItemAt(2).Mtime(), 1234567890);
  EXPECT_EQ(archive_->Format(), tar::tarPax);
}

TEST_F(TarReadTest, PaxArchivesListAndExtractButRefuseChanges) {
  TAbTarArchive& archive =
      Open(TarBuilder().Pax('x', {"path=named.txt"}).Add({.name = "x", .data = "pax"}).End());
  EXPECT_TRUE(archive.ReadOnly());
  EXPECT_EQ(Content(0), "pax");
  const std::string file = dir_.WriteFile("new.txt", "n");
  EXPECT_THROW(archive.NewItemForFile(file), EAbTarBadOp);
  archive.SetIsDirty(true);
  EXPECT_THROW(archive.WriteArchive(), EAbTarBadOp);
}

TEST_F(TarReadTest, TestEntryFindsCutData) {
  TarBuilder good;
  good.Add({.name = "a", .data = std::string(600, 'a')}).End();
  Open(good);
  EXPECT_NO_THROW(archive_->TestEntry(0));
  Open(TarBuilder().Raw(good.Text().substr(0, 512 + 300)));
  ASSERT_EQ(archive_->Count(), 1);
  EXPECT_THROW(archive_->TestEntry(0), EAbTarInvalid);
}

// A test reads each entry's header blocks again from the archive: a block damaged after the
// directory was read fails that entry alone, whether it is the only header of its entry, the
// record of a long name or the header after that record. A header summed over signed bytes,
// as some old tar programs wrote, passes.
TEST_F(TarReadTest, TestEntryReadsTheHeadersAgain) {
  const std::string gnu("ustar  \0", 8);
  const std::string long_name = std::string(120, 'n') + "/file";
  const std::string signed_name = "caf\xE9";
  TarBuilder builder;
  builder.Add({.name = "a", .data = "1"})
      .Add({.name = "././@LongLink", .flag = 'L', .data = long_name + '\0', .magic = gnu})
      .Add({.name = long_name.substr(0, 100), .data = "2", .magic = gnu})
      .Add({.name = signed_name, .data = "3"})
      .End();
  std::string bytes = builder.Text();
  // Entry 3 (at block 6): its checksum over signed bytes, 0xE9 counting -23 instead of 233.
  unsigned sum = 8 * ' ';
  for (int i = 0; i < 512; ++i) {
    if (i < 148 || i >= 156) sum += static_cast<unsigned char>(bytes[6 * 512 + i]);
  }
  std::snprintf(&bytes[6 * 512 + 148], 8, "%06o", sum - 256);
  const struct {
    const char* what;
    int damaged_block;  // -1: none
    int failing_item;   // -1: none
  } cases[] = {{"sound", -1, -1},
               {"single header", 0, 0},
               {"long-name record", 2, 1},
               {"header after the record", 4, 1},
               {"header summed over signed bytes", 6, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(TarBuilder().Raw(bytes));
    ASSERT_EQ(archive_->Count(), 3);  // the last name decoded from a code page
    ASSERT_EQ(Names()[1], long_name);
    if (c.damaged_block >= 0) {
      // A byte of the name field changes, the checksum stays.
      stream_->SetPosition(c.damaged_block * 512 + 1);
      stream_->WriteBuffer("Z", 1);
    }
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      if (i == c.failing_item) {
        EXPECT_THROW(archive_->TestEntry(i), EAbTarInvalid);
      } else {
        EXPECT_NO_THROW(archive_->TestEntry(i));
      }
    }
  }
}

// A renamed entry's header blocks are read again when the save reaches them: a block damaged
// since the archive was listed fails the save, which leaves the archive as it was, and is never
// written on with a fresh checksum.
TEST_F(TarReadTest, ASaveRefusesHeadersDamagedSinceTheListing) {
  const std::string gnu("ustar  \0", 8);
  const std::string long_name = std::string(120, 'n') + "/file";
  TarBuilder builder;
  builder.Add({.name = "a", .data = "1"})
      .Add({.name = "././@LongLink", .flag = 'L', .data = long_name + '\0', .magic = gnu})
      .Add({.name = long_name.substr(0, 100), .data = "2", .magic = gnu})
      .End();
  for (const int damaged_block : {2, 4}) {  // the long-name record, the header after it
    SCOPED_TRACE(damaged_block);
    TAbTarArchive& archive = Open(builder);
    ASSERT_EQ(Names(), (Strings{"a", long_name}));
    archive.MoveItem(archive.ItemList()[1], std::string(130, 'm'));
    stream_->SetPosition(damaged_block * 512 + 1);
    stream_->WriteBuffer("Z", 1);
    const std::vector<std::uint8_t> damaged = stream_->Data();
    EXPECT_THROW(archive.Save(), EAbTarInvalid);
    EXPECT_EQ(stream_->Data(), damaged);
  }
}

// An archive may mix layouts: a long name given to an entry goes where its own header's layout
// keeps one (a GNU long-name record, a ustar prefix; a V7 header among ustar ones becomes a
// ustar header); a save and a second reading give the names and the data back.
TEST_F(TarReadTest, ALongNameFollowsTheLayoutOfItsOwnHeaderInAMixedArchive) {
  const std::string gnu("ustar  \0", 8);
  const std::string v7(8, '\0');
  TarBuilder builder;
  builder.Add({.name = "gnu/", .flag = '5', .magic = gnu})
      .Add({.name = "ustar/", .flag = '5'})
      .Add({.name = "v7", .data = "7", .magic = v7})
      .End();
  Open(builder);
  const std::string deep = std::string(120, 'r') + "/";
  archive_->MoveItem(archive_->ItemList()[0], deep + "gnu/");
  archive_->MoveItem(archive_->ItemList()[1], deep + "ustar/");
  archive_->MoveItem(archive_->ItemList()[2], deep + "v7");
  const Strings renamed{deep + "gnu/", deep + "ustar/", deep + "v7"};
  ASSERT_EQ(Names(), renamed);
  archive_->Save();
  TAbTarArchive again(stream_.get(), "test.tar");
  again.Load();
  Strings names;
  for (int i = 0; i < again.Count(); ++i) names.push_back(again.ItemList()[i]->StoredName());
  EXPECT_EQ(names, renamed);
  MemoryStream out;
  again.ExtractEntryToStream(2, out);
  EXPECT_EQ(std::string(out.Data().begin(), out.Data().end()), "7");
}

// A header that fails its checksum ends the walk: the entries before it are listed, nothing of
// it or after it is, and the archive keeps the cause.
TEST_F(TarReadTest, DamageEndsTheListWithItsCauseAndNoFieldOfTheDamagedHeaderIsUsed) {
  const std::string gnu("ustar  \0", 8);
  const std::string first = TarBuilder().Add({.name = "first", .data = "1"}).Text();
  const std::string long_name(300, 'n');
  struct Case {
    const char* what;
    std::string rest;  // what follows the first entry
    int damage_at;     // offset of the byte to flip in it, or -1
    const char* cause;
  };
  const std::string second = TarBuilder().Add({.name = "second", .data = "2"}).End().Text();
  const std::string long_entry =
      TarBuilder()
          .Add({.name = "././@LongLink", .flag = 'L', .data = long_name + '\0', .magic = gnu})
          .Add({.name = long_name.substr(0, 100), .data = "l", .magic = gnu})
          .End()
          .Text();
  const Case cases[] = {
      {"a flipped name byte", second, 3, "the header at byte 1024 fails its checksum"},
      // A size that would skip the next header: never used.
      {"a flipped size digit", second, 124 + 5, "the header at byte 1024 fails its checksum"},
      {"a damaged record header", long_entry, 124 + 10, "the header at byte 1024 fails"},
      {"records before the end", TarBuilder().Pax('x', {"path=p"}).End().Text(), -1,
       "the records at byte 1024 precede no entry"},
      {"a record cut short", long_entry.substr(0, 700), -1, "the record at byte 1024 is cut short"},
      {"a header cut short", second.substr(0, 300), -1,
       "the header at byte 1024 is cut short after 300 bytes"},
      // The size would put the next header anywhere: the record fails where it stands.
      {"a malformed pax size",
       TarBuilder().Pax('x', {"size=12abc"}).Add({.name = "second", .data = "2"}).End().Text(), -1,
       "the pax record at byte 1536 gives size the value \"12abc\""},
      {"a malformed global pax record",
       TarBuilder().Pax('g', {"mtime=soon"}).Add({.name = "second", .data = "2"}).End().Text(), -1,
       "the pax record at byte 1536 gives mtime the value \"soon\""},
      {"a record of absurd size",
       TarBuilder()
           .Add({.name = "././@LongLink", .flag = 'L', .data = "x", .size = 077777777777})
           .End()
           .Text(),
       -1, "the record at byte 1024 claims"},
  };
  for (const Case& c : cases) {
    std::string rest = c.rest;
    if (c.damage_at >= 0) rest[c.damage_at] ^= 0x04;
    Open(TarBuilder().Raw(first + rest));
    EXPECT_EQ(Names(), Strings{"first"}) << c.what;
    ASSERT_TRUE(archive_->ReadDamage()) << c.what;
    try {
      archive_->RaiseReadDamage();
    } catch (const EAbTarInvalid& damage) {
      EXPECT_NE(std::string(damage.what()).find(c.cause), std::string::npos)
          << c.what << ": " << damage.what();
    }
    EXPECT_EQ(Content(0), "1");
  }
  // The same archives undamaged read whole.
  Open(TarBuilder().Raw(first + second));
  EXPECT_EQ(Names(), (Strings{"first", "second"}));
  EXPECT_FALSE(archive_->ReadDamage());
  Open(TarBuilder().Raw(first + long_entry));
  EXPECT_EQ(Names(), (Strings{"first", long_name}));
}

TEST_F(TarReadTest, ContentCheckNeedsAPassingChecksum) {
  const std::string bytes = TarBuilder().Add({.name = "a", .data = "1"}).End().Text();
  MemoryStream good(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  good.SetPosition(0);
  EXPECT_TRUE(CheckTarStream(good));
  EXPECT_EQ(good.Position(), 0);
  std::string damaged = bytes;
  damaged[0] = 'b';
  MemoryStream bad(std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
  EXPECT_FALSE(CheckTarStream(bad));
  MemoryStream short_stream(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 300));
  EXPECT_FALSE(CheckTarStream(short_stream));
}

// Extraction through the archive base, as the unzipper runs it.
class TarExtractTest : public TarReadTest {
 protected:
  void ExtractAll(TAbTarArchive& archive) {
    archive.SetBaseDirectory(target_);
    archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
    archive.ExtractFiles("*");
  }
  std::string target_ = dir_.MakeFolder("target");
};

TEST_F(TarExtractTest, HostileNamesLandInsideTheTarget) {
  dir_.WriteFile("outside/precious.txt", "precious");
  for (const test::HostileName& hostile : test::HostileNames()) {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directory(target_);
    TAbTarArchive& archive = Open(TarBuilder().Add({.name = hostile.name, .data = "x"}).End());
    int failures = 0;
    archive.OnProcessItemFailure = [&failures](TAbArchive*, TAbArchiveItem*, TAbProcessType,
                                               TAbErrorClass, int) { ++failures; };
    ExtractAll(archive);
    std::map<std::string, std::string> expected{{"outside/precious.txt", "precious"}};
    if (!hostile.placed.empty()) expected["target/" + hostile.placed] = "x";
    EXPECT_EQ(test::FilesBelow(dir_.Path()), expected) << hostile.name;
    EXPECT_EQ(failures, hostile.placed.empty() ? 1 : 0) << hostile.name;
  }
}

TEST_F(TarExtractTest, LinksAreMadeAsStoredAndNothingIsWrittenThroughThemOrOutside) {
  const std::string outside = dir_.WriteFile("outside.txt", "keep");
  const std::string outside_folder = dir_.MakeFolder("outside-folder");
  TAbTarArchive& archive =
      Open(TarBuilder()
               .Add({.name = "link", .flag = '2', .link = outside})
               // Hard links to paths outside the target: refused, whatever stands there.
               .Add({.name = "hard", .flag = '1', .link = outside})
               .Add({.name = "up", .flag = '1', .link = "../outside.txt"})
               .Add({.name = "deep", .flag = '1', .link = "a/../../outside.txt"})
               // A file of a link's name replaces the link.
               .Add({.name = "link", .data = "payload"})
               // Entries whose way passes a link are refused.
               .Add({.name = "into", .flag = '2', .link = outside_folder})
               .Add({.name = "into/passwd", .data = "root::0:0"})
               .Add({.name = "parent", .flag = '2', .link = "../.."})
               .Add({.name = "parent/x", .data = "x"})
               .End());
  std::vector<std::string> failures;
  archive.OnProcessItemFailure = [&failures](TAbArchive*, TAbArchiveItem* item, TAbProcessType,
                                             TAbErrorClass,
                                             int) { failures.push_back(item->StoredName()); };
  ExtractAll(archive);
  EXPECT_EQ(failures, (Strings{"hard", "up", "deep", "into/passwd", "parent/x"}));
  EXPECT_EQ(test::ReadFile(outside), "keep");
  EXPECT_EQ(test::FolderListing(outside_folder), Strings{});
  EXPECT_EQ(test::ReadFile(target_ + "/link"), "payload");
  struct stat info {};
  ASSERT_EQ(::lstat((target_ + "/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(target_ + "/into"), outside_folder);
  EXPECT_EQ(std::filesystem::read_symlink(target_ + "/parent"), "../..");
  EXPECT_FALSE(std::filesystem::exists(target_ + "/hard"));
}

TEST_F(TarExtractTest, AHardLinkNamesTheFileExtractedBeforeElseGetsItsContent) {
  TAbTarArchive& archive = Open(TarBuilder()
                                    .Add({.name = "a/orig", .data = "shared", .mode = 0750})
                                    .Add({.name = "b/link", .flag = '1', .link = "a/orig"})
                                    .Add({.name = "b/nowhere", .flag = '1', .link = "missing"})
                                    .End());
  std::vector<std::string> failures;
  archive.OnProcessItemFailure = [&failures](TAbArchive*, TAbArchiveItem* item, TAbProcessType,
                                             TAbErrorClass,
                                             int) { failures.push_back(item->StoredName()); };
  ExtractAll(archive);
  EXPECT_EQ(failures, Strings{"b/nowhere"});
  struct stat original {
  }, link{};
  ASSERT_EQ(::stat((target_ + "/a/orig").c_str(), &original), 0);
  ASSERT_EQ(::stat((target_ + "/b/link").c_str(), &link), 0);
  EXPECT_EQ(original.st_ino, link.st_ino);
  EXPECT_EQ(original.st_mode & 07777, 0750u);

  // The file it names left out of the walk: the link gets that entry's content, never nothing.
  std::filesystem::remove_all(target_);
  std::filesystem::create_directory(target_);
  failures.clear();
  archive.ExtractFiles("b/link");
  EXPECT_EQ(test::FilesBelow(target_), (std::map<std::string, std::string>{{"b/link", "shared"}}));
  EXPECT_EQ(failures, Strings{});
}

// A hard link may name an earlier hard link: when the names before it were not extracted in
// this walk, the chain is followed to the entry that holds the data; a chain that leads nowhere
// or outside fails, and never leaves an empty file.
TEST_F(TarExtractTest, AHardLinkToALinkNotExtractedFollowsTheChainToTheData) {
  TAbTarArchive& archive =
      Open(TarBuilder()
               .Add({.name = "a/orig", .data = "shared", .mode = 0640})
               .Add({.name = "b/first", .flag = '1', .link = "a/orig"})
               .Add({.name = "c/second", .flag = '1', .link = "b/first"})
               .Add({.name = "c/third", .flag = '1', .link = "c/second"})
               // A chain through a link to outside, and links to nothing before them.
               .Add({.name = "d/out", .flag = '1', .link = "../outside.txt"})
               .Add({.name = "d/via", .flag = '1', .link = "d/out"})
               .Add({.name = "d/self", .flag = '1', .link = "d/self"})
               .Add({.name = "d/later", .flag = '1', .link = "e/file"})
               .Add({.name = "e/file", .data = "late"})
               .End());
  dir_.WriteFile("outside.txt", "keep");
  std::map<std::string, std::string> failures;
  archive.OnProcessItemFailure = [&failures](TAbArchive* sender, TAbArchiveItem* item,
                                             TAbProcessType, TAbErrorClass, int) {
    failures[item->StoredName()] = sender->ItemFailureMessage();
  };
  archive.SetBaseDirectory(target_);
  archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
  archive.ExtractFiles("c/*");
  EXPECT_EQ(failures, (std::map<std::string, std::string>{}));
  EXPECT_EQ(test::FilesBelow(target_),
            (std::map<std::string, std::string>{{"c/second", "shared"}, {"c/third", "shared"}}));
  struct stat second {
  }, third{};
  ASSERT_EQ(::stat((target_ + "/c/second").c_str(), &second), 0);
  ASSERT_EQ(::stat((target_ + "/c/third").c_str(), &third), 0);
  EXPECT_EQ(second.st_ino, third.st_ino);  // the second was made in this walk: linked to
  EXPECT_EQ(second.st_mode & 07777, 0640u);

  archive.ExtractFiles("d/*");
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_NE(failures["d/out"].find("lies outside the target folder"), std::string::npos);
  EXPECT_NE(failures["d/via"].find("lies outside the target folder"), std::string::npos);
  EXPECT_NE(failures["d/self"].find("is no file the archive holds"), std::string::npos);
  EXPECT_NE(failures["d/later"].find("is no file the archive holds"), std::string::npos);
  EXPECT_EQ(test::FilesBelow(target_),
            (std::map<std::string, std::string>{{"c/second", "shared"}, {"c/third", "shared"}}));
  EXPECT_EQ(test::ReadFile(dir_ / "outside.txt"), "keep");
}

TEST_F(TarExtractTest, FifosDevicesModesAndFolderStampsAreRestored) {
  TAbTarArchive& archive =
      Open(TarBuilder()
               .Add({.name = "d/", .flag = '5', .mtime = 1500000001, .mode = 0750})
               .Add({.name = "d/fifo", .flag = '6', .mtime = 1500000003, .mode = 0640})
               .Add({.name = "d/null", .flag = '3', .mode = 0666, .devmajor = 1, .devminor = 3})
               .Add({.name = "d/run.sh", .data = "#!/bin/sh\n", .mode = 04755})
               .Add({.name = "d/key", .data = "secret", .mode = 0600})
               .End());
  std::vector<std::string> failures;
  archive.OnProcessItemFailure = [&failures](TAbArchive* sender, TAbArchiveItem*, TAbProcessType,
                                             TAbErrorClass, int) {
    failures.push_back(sender->ItemFailureMessage());
  };
  ExtractAll(archive);
  struct stat info {};
  ASSERT_EQ(::lstat((target_ + "/d/fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_mtime, 1500000003);
  if (::geteuid() == 0) {
    ASSERT_EQ(::lstat((target_ + "/d/null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_EQ(failures, Strings{});
  } else {
    EXPECT_FALSE(std::filesystem::exists(target_ + "/d/null"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Only root can create a device"), std::string::npos);
  }
  ASSERT_EQ(::stat((target_ + "/d/run.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);  // never set-user-ID
  ASSERT_EQ(::stat((target_ + "/d/key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The folder's time and mode are set after the entries written into it.
  ASSERT_EQ(::stat((target_ + "/d").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(info.st_mtime, 1500000001);
}

TEST_F(TarExtractTest, FilesOfOneNameInDifferentFoldersStayApartWithTheirTimes) {
  TAbTarArchive& archive = Open(TarBuilder()
                                    .Add({.name = "empty/", .flag = '5'})
                                    .Add({.name = "a/same.txt", .data = "A", .mtime = 1500000001})
                                    .Add({.name = "b/same.txt", .data = "B", .mtime = 1500000003})
                                    .End());
  ExtractAll(archive);
  EXPECT_EQ(test::FilesBelow(target_),
            (std::map<std::string, std::string>{{"a/same.txt", "A"}, {"b/same.txt", "B"}}));
  EXPECT_EQ(test::FoldersBelow(target_), (std::set<std::string>{"a", "b", "empty"}));
  struct stat info {};
  ASSERT_EQ(::stat((target_ + "/a/same.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1500000001);  // to the second, odd ones included
  ASSERT_EQ(::stat((target_ + "/b/same.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1500000003);
}

TEST_F(TarExtractTest, ADamagedArchiveGivesTheEntriesBeforeTheDamageFailsAndIsNotSaved) {
  std::string bytes = TarBuilder()
                          .Add({.name = "before/a.txt", .data = "a"})
                          .Add({.name = "damaged.txt", .data = "d"})
                          .Add({.name = "after.txt", .data = "z"})
                          .End()
                          .Text();
  bytes[1024 + 1] ^= 0x01;
  TAbTarArchive& archive = Open(TarBuilder().Raw(bytes));
  EXPECT_THROW(ExtractAll(archive), EAbTarInvalid);
  EXPECT_EQ(test::FilesBelow(target_), (std::map<std::string, std::string>{{"before/a.txt", "a"}}));

  // A save would drop the entries after the damage: refused, and the archive stays as it was.
  const std::string file = dir_.WriteFile("new.txt", "n");
  archive.AddItem(archive.NewItemForFile(file));
  EXPECT_THROW(archive.Save(), EAbTarInvalid);
  EXPECT_EQ(std::string(stream_->Data().begin(), stream_->Data().end()), bytes);

  // With nothing before the damage, extraction fails all the same.
  TAbTarArchive& damaged_first = Open(TarBuilder().Raw(bytes.substr(1024)));
  EXPECT_EQ(damaged_first.Count(), 0);
  EXPECT_THROW(ExtractAll(damaged_first), EAbTarInvalid);
}

TEST_F(TarExtractTest, EntriesOfUnsupportedKindOrLongRestrictedNamesAreRefused) {
  const std::string long_name(120, 'd');
  const std::string gnu("ustar  \0", 8);
  TAbTarArchive& archive =
      Open(TarBuilder()
               .Add({.name = "././@LongLink", .flag = 'L', .data = long_name + '\0', .magic = gnu})
               .Add({.name = long_name.substr(0, 100), .flag = 'M', .magic = gnu})
               .End());
  ASSERT_EQ(archive.Count(), 1);
  MemoryStream out;
  EXPECT_THROW(archive.ExtractEntryToStream(0, out), EAbTarBadOp);
  EXPECT_THROW(archive.ExtractEntryToStream(1, out), Exception);
}

}  // namespace
}  // namespace kovlin
