// The fixtures made by other programs, extracted: what each one holds must come out as the
// original files, hostile names must stay inside the target, and entries this engine cannot
// decode must fail one by one without leaving a file.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "platform/code_pages.h"
#include "tests/interop/peers.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"

namespace kovlin {
namespace {

using test::FilesBelow;
using test::FixturePath;
using test::FoldersBelow;
using test::ReadFile;
using test::TempDir;

struct Failure {
  std::string name;
  TAbErrorClass error_class;
  int code;
  bool operator==(const Failure&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Failure& failure) {
  return out << failure.name << " (" << int(failure.error_class) << ", " << failure.code << ")";
}

// Extracts a fixture below the target folder with the window's options; the failures reported.
std::vector<Failure> ExtractFixture(const std::string& fixture, const std::string& target,
                                    const std::string& password = "") {
  test::LoadedZip zip = test::LoadZipFromFile(FixturePath("zip/" + fixture));
  zip.archive->SetBaseDirectory(target);
  zip.archive->SetExtractOptions({eoCreateDirs, eoRestorePath});
  zip.archive->SetPassword(password);
  std::vector<Failure> failures;
  zip.archive->OnProcessItemFailure = [&](TAbArchive*, TAbArchiveItem* item, TAbProcessType,
                                          TAbErrorClass error_class, int code) {
    failures.push_back({item->StoredName(), error_class, code});
  };
  zip.archive->ExtractFiles("*.*");
  return failures;
}

std::string Original(const std::string& name) { return ReadFile(FixturePath("original/" + name)); }

TEST(ExtractFixtures, ExtractToTheOriginals) {
  KOVLIN_NEED_FIXTURES();
  ScopedCodePages pages({1251, 866});  // the text file's name is in CP866 in some of them
  const std::map<std::string, std::string> three = {{"тест.txt", Original("тест.txt")},
                                                    {"exe/test.exe", Original("test.exe")},
                                                    {"jpg/test.jpg", Original("test.jpg")}};
  struct Case {
    const char* fixture;
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
  };
  // Written by the first ZIP programs: shrunk text beside shrunk (or reduced) binaries, and
  // imploded entries with each dictionary size and tree count. The imploded text's Unicode Path
  // field names it as its CP866 bytes read through CP437.
  const std::map<std::string, std::string> dos = {{"TECT.TXT", Original("тест.txt")},
                                                  {"TEST.EXE", Original("test.exe")},
                                                  {"TEST.JPG", Original("test.jpg")}};
  const Case cases[] = {
      {"Zip.deflate64.zip", three, {"Empty", "exe", "jpg"}},
      {"Zip.zip64.zip", three, {"exe", "jpg"}},
      {"Zip.deflate.dd.zip", three, {"exe", "jpg"}},
      {"Zip.shrink.zip", dos, {}},
      {"Zip.reduce1.zip", dos, {}},
      {"Zip.reduce2.zip", dos, {}},
      {"Zip.reduce3.zip", dos, {}},
      {"Zip.reduce4.zip", dos, {}},
      {"Zip.implode.zip",
       {{"ΓÑßΓ.txt", Original("тест.txt")},
        {"EXE/TEST.EXE", Original("test.exe")},
        {"JPG/TEST.JPG", Original("test.jpg")}},
       {"EXE", "JPG"}},
      {"Zip.bzip2.zip", three, {"Empty", "exe", "jpg"}},
      {"Zip.lzma.zip", three, {"Empty", "exe", "jpg"}},
      {"Zip.ppmd.zip", three, {"Empty", "exe", "jpg"}},
      {"Zip.wavpack.zip",
       {{"tone16s.wav", Original("wavpack/tone16s.wav")},
        {"tone8m.wav", Original("wavpack/tone8m.wav")},
        {"tone24m.wav", Original("wavpack/tone24m.wav")}},
       {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(ExtractFixture(c.fixture, dir.Path()), std::vector<Failure>{}) << c.fixture;
    EXPECT_EQ(FilesBelow(dir.Path()), c.files) << c.fixture;
    EXPECT_EQ(FoldersBelow(dir.Path()), c.folders) << c.fixture;
  }
}

TEST(ExtractFixtures, ExtractWithTheirCrcsWhereNoOriginalIsKept) {
  KOVLIN_NEED_FIXTURES();
  ScopedCodePages pages({1251, 866});
  struct File {
    std::size_t size;
    std::uint32_t crc;
    bool operator==(const File&) const = default;
  };
  struct Case {
    const char* fixture;
    std::map<std::string, File> files;
  };
  const Case cases[] = {
      {"Zip.LongComment.zip", {{"A Text File.txt", {0, 0}}}},
      {"Zip.EntryComment.zip", {{"test.txt", {15, 0xd296755a}}}},
      {"PrePostHeaders.zip",
       {{"icredible_mockAPI_version/.DS_Store", {10244, 0x3b164de7}},
        {"icredible_mockAPI_version/EmptyClass.h", {26, 0x6d9729eb}},
        {"icredible_mockAPI_version/EmptyClass.m", {31, 0x45c703c0}}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(ExtractFixture(c.fixture, dir.Path()), std::vector<Failure>{}) << c.fixture;
    std::map<std::string, File> found;
    for (const auto& [name, content] : FilesBelow(dir.Path())) {
      found[name] = {content.size(), test::Crc32Of(content)};
    }
    EXPECT_TRUE(found == c.files) << c.fixture;
  }
  // The name comes from the Unicode Path field; whatever it is, the one file is complete.
  TempDir dir;
  EXPECT_EQ(ExtractFixture("Zip.UnicodePathExtra.zip", dir.Path()), std::vector<Failure>{});
  const auto files = FilesBelow(dir.Path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->second.size(), 10024u);
  EXPECT_EQ(test::Crc32Of(files.begin()->second), 0xea1aeebdu);
}

TEST(ExtractFixtures, AHostileNameStaysInsideTheTarget) {
  KOVLIN_NEED_FIXTURES();
  TempDir dir;
  const std::string target = dir.MakeFolder("a/b/c/target");
  EXPECT_EQ(ExtractFixture("Zip.Evil.zip", target), std::vector<Failure>{});
  const auto everything = FilesBelow(dir.Path());
  std::set<std::string> names;
  for (const auto& [name, content] : everything) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"a/b/c/target/good.txt", "a/b/c/target/Temp/evil.txt"}));
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

TEST(ExtractFixtures, AesEntriesExtractWithTheirPasswordOnly) {
  KOVLIN_NEED_FIXTURES();
  {
    TempDir dir;
    EXPECT_EQ(ExtractFixture("Zip.none.encrypted.zip", dir.Path(), "test"), std::vector<Failure>{});
    const auto files = FilesBelow(dir.Path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("first.txt").size(), 199u);
    EXPECT_EQ(Sha256Hex(files.at("first.txt")),
              "033238ff173f2ab363a4458c807f1995942749f84f53b6f2b3ea2c4dda55a5b2");
    EXPECT_EQ(files.at("second.txt").size(), 197u);
    EXPECT_EQ(Sha256Hex(files.at("second.txt")),
              "d7a5c21e7497a42ed281bb5459f4a393b459bff21246bdfa3cceec4bff97b36f");
  }
  // Without a password, and with wrong ones, each entry fails by the password and leaves no
  // file.
  for (const char* password : {"", "a", "Test", "password"}) {
    TempDir dir;
    EXPECT_EQ(ExtractFixture("Zip.none.encrypted.zip", dir.Path(), password),
              (std::vector<Failure>{{"first.txt", ecRizozoza, AbInvalidPassword},
                                    {"second.txt", ecRizozoza, AbInvalidPassword}}))
        << password;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << password;
  }
}

TEST(ExtractFixtures, AnEncryptedEntryWithoutItsPasswordLeavesOnlyItsFolder) {
  KOVLIN_NEED_FIXTURES();
  // PKZIP's entry carries flag bits 0 and 1: encrypted, and deflated at maximum.
  TempDir dir;
  EXPECT_EQ(ExtractFixture("Zip.deflate.pkware.zip", dir.Path()),
            (std::vector<Failure>{{"Folder/File.txt", ecRizozoza, AbInvalidPassword}}));
  EXPECT_EQ(FoldersBelow(dir.Path()), std::set<std::string>{"Folder"});
  EXPECT_TRUE(FilesBelow(dir.Path()).empty());
}

// Split sets of other writers, opened by their last volume: the entries reach back into the
// numbered volume, and one of them runs across the boundary.
TEST(ExtractFixtures, SplitSetsExtractToTheOriginals) {
  KOVLIN_NEED_FIXTURES();
  for (const char* fixture : {"Infozip.nocomp.multi.zip", "WinZip26.nocomp.multi.zip"}) {
    SCOPED_TRACE(fixture);
    TempDir dir;
    EXPECT_TRUE(ExtractFixture(fixture, dir.Path()).empty());
    EXPECT_EQ(FilesBelow(dir.Path()),
              (std::map<std::string, std::string>{{"тест.txt", Original("тест.txt")},
                                                  {"exe/test.exe", Original("test.exe")},
                                                  {"jpg/test.jpg", Original("test.jpg")}}));
    EXPECT_EQ(FoldersBelow(dir.Path()), (std::set<std::string>{"exe", "jpg"}));

    // Testing reads every entry again, each from its own volume.
    test::LoadedZip zip = test::LoadZipFromFile(FixturePath(std::string("zip/") + fixture));
    for (int i = 0; i < zip.archive->Count(); ++i) EXPECT_NO_THROW(zip.archive->TestEntry(i));
  }
}

}  // namespace
}  // namespace kovlin
