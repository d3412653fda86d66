// Deciding an archive file's kind from its extension and its content.
#include "components/kind_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/errors.h"
#include "components/unzipper.h"
#include "containers/cab_check.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/archive_bytes.h"

namespace kovlin {
namespace {

// Write stores the content under the given name in the temporary folder and returns the full path,
// ready for DetectArchiveKind.
class DetectArchiveKindTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    return dir_.WriteFile(name, content);
  }
  test::TempDir dir_;
};

TEST_F(DetectArchiveKindTest, ContentDecidesWithinTheKindTheExtensionNames) {
  const std::string zip = test::AsText(test::BuildArchive({{"a.txt", "alpha"}}));
  // sfx puts text in front of the archive and spanned gives it a disk number of 2. tar_like places
  // the text ustar after 512 zero bytes.
  const std::string sfx = test::AsText(
      test::BuildArchive({{"a.txt", "alpha"}}, test::BuildOptions().Prefix("MZ program")));
  const std::string spanned =
      test::AsText(test::BuildArchive({{"a.txt", "alpha"}}, test::BuildOptions().DiskNumber(2)));
  const std::string tar_like = std::string(512, '\0') + "ustar";
  struct Case {
    std::string name;
    std::string content;
    TAbArchiveType kind;
  };
  // A listed extension runs only its own kind's content check, so .zip with TAR-like bytes and
  // .tar with ZIP bytes both give kindUnknown. A name without a listed extension is judged by
  // content alone.
  const std::vector<Case> cases = {
      {"plain.zip", zip, kindZip},
      {"archive.rar", zip, kindZip},  // no listed extension: content alone
      {"noextension", sfx, kindSelfExtractingZip},
      {"holds-a-tar.zip", tar_like, kindUnknown},  // no fall-back to other checks
      {"program.exe", "MZ and no archive", kindUnknown},
      {"setup.exe", sfx, kindSelfExtractingZip},
      {"plain-in.exe", zip, kindUnknown},
      {"script.exe", "#!/bin/sh\nexit 0\n" + zip, kindZip},  // a script is a program too
      {"set.zip", spanned, kindSpannedZip},
      {"zip-in.tar", zip, kindUnknown},  // the TAR check answers for its kind alone
      {"text.txt", "just some text", kindUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectArchiveKind(Write(c.name, c.content)), c.kind) << c.name;
  }
}

TEST_F(DetectArchiveKindTest, MissingAndEmptyFilesKeepTheirExtensionsKind) {
  // A missing file and an empty file both keep the kind their extension names; an unlisted
  // extension gives kindUnknown.
  EXPECT_EQ(DetectArchiveKind(dir_ / "missing.zip"), kindZip);
  EXPECT_EQ(DetectArchiveKind(Write("empty.zip", "")), kindZip);
  EXPECT_EQ(DetectArchiveKind(Write("empty.cab", "")), kindCab);
  EXPECT_EQ(DetectArchiveKind(Write("empty.bin", "")), kindUnknown);
  // A kind given by the caller replaces the extension's.
  EXPECT_EQ(DetectArchiveKind(Write("given.bin", ""), kindTar), kindTar);
}

// A cabinet of one stored file, laid out field by field.
std::string Cabinet() {
  auto u16 = [](unsigned v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  auto u32 = [&](unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  const std::string data = "cabinet content";
  const std::string name = std::string("a.txt") + '\0';
  const unsigned files_at = 36 + 8;
  const unsigned data_at = files_at + 16 + static_cast<unsigned>(name.size());
  const unsigned total = data_at + 8 + static_cast<unsigned>(data.size());
  return "MSCF" + u32(0) + u32(total) + u32(0) + u32(files_at) + u32(0) + "\x03\x01" + u16(1) +
         u16(1) + u16(0) + u16(0) + u16(0) +  // header
         u32(data_at) + u16(1) + u16(0) +     // folder: one block, stored
         u32(static_cast<unsigned>(data.size())) + u32(0) + u16(0) + u16(0x5021) + u16(0) +
         u16(0x20) + name +  // file
         u32(0) + u16(static_cast<unsigned>(data.size())) +
         u16(static_cast<unsigned>(data.size())) + data;  // data block
}

class CabinetCheckTest : public DetectArchiveKindTest {
 protected:
  // Restores the cabinet library name read when the fixture was built, so a test that changes it
  // does not affect later tests.
  void TearDown() override { SetCabinetLibraryName(library_); }
  const std::string library_ = CabinetLibraryName();
};

TEST_F(CabinetCheckTest, ACabinetIsRecognisedByContentAndRefused) {
  // Cabinet content is recognised under .cab and under the unlisted .dat alike, while a file that
  // merely starts with MSCF is not.
  EXPECT_EQ(DetectArchiveKind(Write("setup.cab", Cabinet())), kindCab);
  EXPECT_EQ(DetectArchiveKind(Write("setup.dat", Cabinet())), kindCab);
  EXPECT_EQ(DetectArchiveKind(Write("not.cab", "MSCF but nothing more")), kindUnknown);
  // Recognising a cabinet does not mean opening it: the unzipper refuses it as an unhandled type.
  TAbUnZipper unzipper;
  try {
    unzipper.SetFileName(dir_ / "setup.cab");
    ADD_FAILURE() << "a cabinet was opened";
  } catch (const EAbUnhandledType& failure) {
    EXPECT_STREQ(failure.what(), "Unhandled Archive Type");
  }
}

TEST_F(CabinetCheckTest, AMissingLibraryFailsACabNameButNotTheSniffingOfOtherFiles) {
  // Points the check at a library file that does not exist; TearDown puts the old name back.
  SetCabinetLibraryName(dir_ / "missing-library.so");
  const std::string gzip("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20);
  try {
    // With a .cab name the cabinet check needs its library, so detection throws EAbNoCabinetDll.
    DetectArchiveKind(Write("setup.cab", Cabinet()));
    ADD_FAILURE() << "the check ran without its library";
  } catch (const EAbNoCabinetDll& failure) {
    EXPECT_STREQ(failure.what(), "Cannot load cabinet.dll");
  }
  // Without the library, cabinet content under another name is simply not recognised. Other
  // content checks still run, as the gzip bytes show.
  EXPECT_EQ(DetectArchiveKind(Write("setup.dat", Cabinet())), kindUnknown);
  EXPECT_EQ(DetectArchiveKind(Write("text.dat", "plain text")), kindUnknown);
  EXPECT_EQ(DetectArchiveKind(Write("packed.dat", gzip)), kindGzip);
}

}  // namespace
}  // namespace kovlin
