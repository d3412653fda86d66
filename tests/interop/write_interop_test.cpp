// Archives we write, checked by the other archivers: they must accept them, extract the very
// bytes we put in, and show the Turkish and Cyrillic names as we meant them, whichever code
// pages the names went into.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "components/zipper.h"
#include "platform/code_pages.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::FilesBelow;
using test::Lines;
using test::Quoted;
using test::RunCommand;

// A Mersenne Twister with a fixed seed gives the same noise on every run, so a failing case
// repeats; each byte keeps only the low 8 bits of one 32-bit draw, and the seeds 1, 2 and 3 used
// below keep the noise files apart.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Repeating log text, unlike the noise of RandomBytes, so the archives hold data of both kinds.
std::string LogText(std::size_t count) {
  std::string text;
  for (int i = 0; text.size() < count; ++i) {
    // Line i = 1, for example, reads "2024-05-02 istek 919 tamamlandı, süre 1 ms", since 1 % 9 + 1
    // = 2, 7919 % 1000 = 919 and 1 % 97 = 1.
    text += "2024-05-0" + std::to_string(i % 9 + 1) + " istek " + std::to_string(i * 7919 % 1000) +
            " tamamlandı, süre " + std::to_string(i % 97) + " ms\n";
  }
  // The loop overshoots by part of a line; the cut gives exactly count bytes and may fall inside a
  // line or inside a two-byte UTF-8 letter.
  text.resize(count);
  return text;
}

// Nested folders, empty files, sizes from 0 bytes to several MiB, text and noise, names in
// Turkish, Cyrillic and plain ASCII.
void WriteTree(const test::TempDir& dir, const std::string& root) {
  dir.WriteFile(root + "/readme.txt", LogText(10000));
  dir.WriteFile(root + "/empty.txt", "");
  dir.WriteFile(root + "/şarkı sözleri/ığdır çiçeği.txt", "Şu çılgın Türk, ağır işçi!\n");
  dir.WriteFile(root + "/Документы/отчёт за год.txt", "Съешь же ещё этих мягких булок\n");
  dir.WriteFile(root + "/Документы/пусто.dat", "");
  // Several MiB each; the extra 17 bytes leave a size that is not a whole number of MiB.
  dir.WriteFile(root + "/deep/a/b/c/d/leaf.bin", RandomBytes(2 * 1024 * 1024, 1));
  dir.WriteFile(root + "/big/text.log", LogText(5 * 1024 * 1024));
  dir.WriteFile(root + "/big/noise.bin", RandomBytes(3 * 1024 * 1024 + 17, 2));
  dir.WriteFile(root + "/ascii/plain name.txt", "plain");
  dir.WriteFile(root + "/ascii/one-byte.txt", "x");
  dir.MakeFolder(root + "/empty folder");
}

// The window's zip command on the folder.
std::string ZipFolder(const std::string& folder, const std::string& password = "") {
  // The archive is written beside the folder, as folder + ".zip", so the zip never lands inside
  // the tree it adds.
  TAbZipper zipper;
  zipper.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
  zipper.SetPassword(password);
  zipper.SetBaseDirectory(folder);
  zipper.SetFileName(folder + ".zip");
  zipper.AddFiles("*.*", 0);
  zipper.Save();
  return folder + ".zip";
}

std::set<std::string> KeysOf(const std::map<std::string, std::string>& files) {
  std::set<std::string> keys;
  for (const auto& [name, content] : files) keys.insert(name);
  return keys;
}

std::set<std::string> FileLines(const std::string& text) {
  std::set<std::string> names;
  for (const std::string& line : Lines(text)) {
    // Blank lines and folder entries, whose listed names end in '/', are dropped, so only file
    // names meet the names of the files below the tree.
    if (!line.empty() && line.back() != '/') names.insert(line);
  }
  return names;
}

std::set<std::string> SevenZipPaths(const std::string& archive) {
  std::set<std::string> names;
  bool in_entries = false;
  for (const std::string& line :
       Lines(RunCommand("7zz l -slt -sccUTF-8 " + Quoted(archive)).output)) {
    // Path lines before the "----------" separator are skipped; only those after it are taken as
    // entries, and substr(7) strips the "Path = " prefix.
    if (line == "----------") in_entries = true;
    if (in_entries && line.rfind("Path = ", 0) == 0) names.insert(line.substr(7));
  }
  return names;
}

// Python's zipfile extracts entry number i to the file "i": it cannot read the names that
// went into a code page, but the bytes must be ours all the same.
const char kPythonExtract[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if len(sys.argv) > 3:
        z.setpassword(sys.argv[3].encode())
    print(z.testzip())
    for i, info in enumerate(z.infolist()):
        with open(sys.argv[2] + "/" + str(i), "wb") as out:
            out.write(z.read(info))
)";

class WriteInterop : public ::testing::TestWithParam<CodePagePair> {};

TEST_P(WriteInterop, OtherArchiversAcceptExtractAndNameWhatWeWrite) {
  // pages lives for the whole body, so one ANSI and OEM pair holds for both writing and reading
  // back.
  ScopedCodePages pages(GetParam());
  test::TempDir dir;
  WriteTree(dir, "tree");
  const std::string archive = ZipFolder(dir / "tree");
  const auto expected = FilesBelow(dir / "tree");
  const std::set<std::string> names = KeysOf(expected);

  const auto unzip_test = RunCommand("unzip -t " + Quoted(archive));
  EXPECT_EQ(unzip_test.status, 0) << unzip_test.output;
  const auto seven_test = RunCommand("7zz t " + Quoted(archive));
  EXPECT_EQ(seven_test.status, 0) << seven_test.output;
  const auto bsdtar_list = RunCommand("bsdtar -tf " + Quoted(archive));
  EXPECT_EQ(bsdtar_list.status, 0) << bsdtar_list.output;

  // unzip -Z1 lists one stored name per line.
  EXPECT_EQ(FileLines(RunCommand("unzip -Z1 " + Quoted(archive)).output), names);
  EXPECT_EQ(SevenZipPaths(archive), names);
  EXPECT_EQ(FileLines(bsdtar_list.output), names);

  dir.MakeFolder("by-unzip");
  dir.MakeFolder("by-7zz");
  dir.MakeFolder("by-bsdtar");
  EXPECT_EQ(RunCommand("unzip -q " + Quoted(archive) + " -d " + Quoted(dir / "by-unzip")).status,
            0);
  EXPECT_EQ(RunCommand("7zz x -y -o" + Quoted(dir / "by-7zz") + " " + Quoted(archive)).status, 0);
  EXPECT_EQ(RunCommand("bsdtar -xf " + Quoted(archive) + " -C " + Quoted(dir / "by-bsdtar")).status,
            0);
  // Whole name-to-content maps are compared, so a missing, extra or changed file fails the case.
  EXPECT_EQ(FilesBelow(dir / "by-unzip"), expected);
  EXPECT_EQ(FilesBelow(dir / "by-7zz"), expected);
  EXPECT_EQ(FilesBelow(dir / "by-bsdtar"), expected);

  // Python, entry by entry in the archive's order, which is the order of the add search.
  dir.MakeFolder("by-python");
  const auto python = test::RunPython(kPythonExtract, {archive, dir / "by-python"});
  // testzip returns None only when every entry reads back with a good CRC; anything else in the
  // output is a bad entry's name or an error.
  EXPECT_EQ(python.output, "None\n");
  TAbZipper zipper;
  zipper.SetFileName(archive);
  // Our reader maps index i back to its stored name, so Python's file "i" is checked against the
  // tree's content under that name; both walk the entries in the same order.
  ASSERT_EQ(zipper.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < zipper.Count(); ++i) {
    const std::string name = zipper.GetItem(i)->StoredName();
    EXPECT_EQ(test::ReadFile(dir / ("by-python/" + std::to_string(i))), expected.at(name)) << name;
  }
}

// Turkish and Cyrillic pairs; the name lambda turns {1254, 857} into "Ansi1254Oem857".
INSTANTIATE_TEST_SUITE_P(CodePages, WriteInterop,
                         ::testing::Values(CodePagePair{1254, 857}, CodePagePair{1251, 866}),
                         [](const auto& info) {
                           return "Ansi" + std::to_string(info.param.ansi) + "Oem" +
                                  std::to_string(info.param.oem);
                         });

TEST(WriteInterop, PasswordArchivesExtractWithThePassword) {
  test::TempDir dir;
  dir.WriteFile("locked/şifreli.txt", LogText(300000));
  dir.WriteFile("locked/sub/noise.bin", RandomBytes(100000, 3));
  dir.WriteFile("locked/empty.txt", "");
  // The password holds a space and a Turkish letter, so it goes through Quoted to reach each
  // archiver as one argument.
  const std::string archive = ZipFolder(dir / "locked", "gizli şifre");
  const auto expected = FilesBelow(dir / "locked");

  dir.MakeFolder("by-unzip");
  dir.MakeFolder("by-7zz");
  const auto unzip = RunCommand("unzip -q -P " + Quoted("gizli şifre") + " " + Quoted(archive) +
                                " -d " + Quoted(dir / "by-unzip"));
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  // 7zz takes the password glued to -p, so flag and password are quoted together as one argument.
  const auto seven = RunCommand("7zz x -y " + Quoted("-pgizli şifre") + " -o" +
                                Quoted(dir / "by-7zz") + " " + Quoted(archive));
  EXPECT_EQ(seven.status, 0) << seven.output;
  EXPECT_EQ(FilesBelow(dir / "by-unzip"), expected);
  EXPECT_EQ(FilesBelow(dir / "by-7zz"), expected);

  // Without the password nothing comes out.
  EXPECT_NE(RunCommand("unzip -t -P wrong " + Quoted(archive)).status, 0);
}

}  // namespace
}  // namespace kovlin
