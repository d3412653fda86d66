// Archives assembled from our records alone (local headers, stored data, central headers, end
// records) checked by other programs: they must accept them, extract the same bytes and show
// the names we meant, Turkish and Cyrillic ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "deflate/crc32.h"
#include "platform/code_pages.h"
#include "platform/file_stream.h"
#include "tests/support/temp_dir.h"
#include "zip/crypt_streams.h"
#include "zip/zip_item.h"

namespace kovlin {
namespace {

// One archive member: the name as stored, with a trailing slash for a folder, and the bytes
// extracting it must give back.
struct Entry {
  std::string name;
  std::string content;
};

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command with stderr folded into stdout, so a failing program's message reaches the
// test's failure output. The status stays -1 when the pipe cannot be opened; otherwise it is the
// wait status from pclose, where zero means a clean exit.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.status = ::pclose(pipe);
  return result;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// getline drops each newline, so "a\nb\n" gives two lines, not a third empty one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Stored entries, each as the writer lays them out: local header, data (behind the encryption
// header when a password is given, then a data descriptor), and at the end the central
// directory and the end records.
void WriteStoredArchive(const std::string& path, const std::vector<Entry>& entries,
                        const std::string& password = "") {
  FileStream out(path, FileMode::kCreate);
  std::vector<std::unique_ptr<TAbZipItem>> items;
  for (const Entry& entry : entries) {
    auto item = std::make_unique<TAbZipItem>();
    item->SetStoredName(entry.name);
    item->SetExternalAttributes(item->IsFolder() ? 0x10 : 0x20);
    item->SetDosTime(0x6B25);
    item->SetDosDate(0x5A8F);
    // Standard CRC-32: the register starts at all ones and the final value is its complement.
    std::uint32_t crc = 0xFFFFFFFF;
    UpdateCrc32(crc, entry.content.data(), static_cast<std::int64_t>(entry.content.size()));
    item->SetCrc32(~crc);
    item->SetUnpackedSize(static_cast<std::int64_t>(entry.content.size()));
    // Encrypted entries carry the 12-byte encryption header in front of the data, so the packed
    // size is the content plus 12. A 14-byte file becomes 26 packed bytes.
    const std::int64_t header = password.empty() ? 0 : 12;
    item->SetPackedSize(static_cast<std::int64_t>(entry.content.size()) + header);
    item->SetMethod(0);
    // Bit 0 marks the entry encrypted and bit 3 says a data descriptor follows the data; plain
    // entries set neither.
    item->SetBitFlags(password.empty() ? 0x0000 : 0x0009);
    // Taken before the local header is written, so the central entry written later points at the
    // header's first byte.
    item->SetLocalHeaderOffset(out.Position());
    item->WriteLocalHeader(out);
    if (password.empty()) {
      out.WriteBuffer(entry.content.data(), static_cast<std::int64_t>(entry.content.size()));
    } else {
      // The value passed is the DOS time moved into the high 16 bits, where the encryption
      // header's check byte is taken from when bit 3 is set.
      TAbDfEncryptStream encrypt(out, password, std::uint32_t{item->DosTime()} << 16);
      encrypt.WriteBuffer(entry.content.data(), static_cast<std::int64_t>(entry.content.size()));
      item->WriteDataDescriptor(out);
    }
    items.push_back(std::move(item));
  }
  TAbZipDirectoryFileFooter footer;
  // The directory starts right after the last entry's data, and its size is the distance the
  // stream moves while the entries are written.
  footer.SetDirectoryOffset(static_cast<std::uint64_t>(out.Position()));
  for (const auto& item : items) item->WriteDirectoryEntry(out);
  footer.SetDirectorySize(static_cast<std::uint64_t>(out.Position()) - footer.DirectoryOffset());
  // There is a single disk, so the entries on this disk and the total are the same count.
  footer.SetEntriesOnDisk(items.size());
  footer.SetTotalEntries(items.size());
  footer.SaveToStream(out);
}

// These cover an empty file, a folder, a file of 70003 bytes and names in Turkish, Cyrillic and
// Japanese characters.
const std::vector<Entry> kEntries = {
    {"dosya.txt", "Merhaba dünya\n"},
    {"boş.txt", ""},
    {"klasör/", ""},
    {"klasör/şeker ığdır ÇÖĞÜ.txt", std::string(70000, 'x') + "son"},
    {"папка/тест.txt", "Привет, мир\n"},
    {"日本/名前.txt", "UTF-8 flag\n"},
};

// A set ignores the order in which each program lists the entries.
std::set<std::string> LineSet(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return {lines.begin(), lines.end()};
}

std::set<std::string> NamesOf(const std::vector<Entry>& entries) {
  std::set<std::string> names;
  for (const Entry& entry : entries) names.insert(entry.name);
  return names;
}

// Each parameter is a pair of ANSI and OEM code pages. The same expected names hold under every
// pair, so the names the other programs show must not depend on the pages set here.
class ZipRecordsInterop : public ::testing::TestWithParam<CodePagePair> {};

TEST_P(ZipRecordsInterop, OtherProgramsAcceptOurRecordsAndShowOurNames) {
  ScopedCodePages pages(GetParam());
  test::TempDir dir;
  const std::string archive = dir / "names.zip";
  WriteStoredArchive(archive, kEntries);
  const std::set<std::string> expected = NamesOf(kEntries);

  const CommandResult unzip_test = RunCommand("unzip -tq " + archive);
  EXPECT_EQ(unzip_test.status, 0) << unzip_test.output;
  const CommandResult unzip_names = RunCommand("unzip -Z1 " + archive);
  EXPECT_EQ(LineSet(unzip_names.output), expected);

  const CommandResult seven_test = RunCommand("7zz t -bd " + archive);
  EXPECT_EQ(seven_test.status, 0) << seven_test.output;
  std::set<std::string> seven_names;
  for (const std::string& line : Lines(RunCommand("7zz l -slt -sccUTF-8 " + archive).output)) {
    // With -slt, 7-Zip prints a "Path = " line for the archive itself as well as for each entry.
    // The archive's own line is skipped.
    if (line.rfind("Path = ", 0) == 0 && line != "Path = " + archive) {
      std::string name = line.substr(7);
      if (std::find_if(kEntries.begin(), kEntries.end(),
                       [&](const Entry& e) { return e.name == name + "/"; }) != kEntries.end()) {
        name += "/";  // 7-Zip lists folders without their slash
      }
      seven_names.insert(name);
    }
  }
  EXPECT_EQ(seven_names, expected);

  const CommandResult bsdtar = RunCommand("bsdtar -tf " + archive);
  EXPECT_EQ(bsdtar.status, 0) << bsdtar.output;
  EXPECT_EQ(LineSet(bsdtar.output), expected);

  // testzip returns None when every entry's CRC checks out, and that makes the exit status 0.
  const CommandResult python = RunCommand(
      "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
      "sys.exit(z.testzip() is not None)' " +
      archive);
  EXPECT_EQ(python.status, 0) << python.output;

  for (const Entry& entry : kEntries) {
    // Folders have no data to extract.
    if (entry.name.back() == '/') continue;
    EXPECT_EQ(RunCommand("unzip -p " + archive + " " + Quoted(entry.name)).output, entry.content)
        << entry.name;
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, ZipRecordsInterop,
                         ::testing::Values(CodePagePair{1254, 857}, CodePagePair{1251, 866},
                                           CodePagePair{1252, 437}),
                         [](const auto& info) { return "Ansi" + std::to_string(info.param.ansi); });

TEST(ZipRecordsInterop, EncryptedEntriesExtractWithThePassword) {
  ScopedCodePages pages({1254, 857});
  test::TempDir dir;
  const std::string archive = dir / "secret.zip";
  WriteStoredArchive(archive, kEntries, "gizli");

  const CommandResult unzip_test = RunCommand("unzip -tq -P gizli " + archive);
  EXPECT_EQ(unzip_test.status, 0) << unzip_test.output;
  const CommandResult seven_test = RunCommand("7zz t -bd -pgizli " + archive);
  EXPECT_EQ(seven_test.status, 0) << seven_test.output;
  for (const Entry& entry : kEntries) {
    if (entry.name.back() == '/') continue;
    EXPECT_EQ(RunCommand("unzip -p -P gizli " + archive + " " + Quoted(entry.name)).output,
              entry.content)
        << entry.name;
  }
  // A wrong password must make the test fail.
  EXPECT_NE(RunCommand("unzip -tq -P yanlis " + archive).status, 0);
}

// 65535 entries: the count equals the 16-bit escape, so the Zip64 end record and locator carry
// it and the end record shows the escape.
TEST(ZipRecordsInterop, AZip64EndRecordForExactly65535Entries) {
  test::TempDir dir;
  const std::string archive = dir / "many.zip";
  std::vector<Entry> entries;
  // f%05d gives names f00000 to f65534. Every thousandth file holds its own name as content, so
  // f64000 extracts to "f64000".
  for (int i = 0; i < 65535; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    entries.push_back({name, i % 1000 == 0 ? std::string(name) : std::string()});
  }
  WriteStoredArchive(archive, entries);

  const std::string bytes = test::ReadFile(archive);
  const std::string end_record = bytes.substr(bytes.size() - 22);
  EXPECT_EQ(end_record.substr(0, 4), "PK\x05\x06");
  EXPECT_EQ(end_record.substr(8, 4), "\xFF\xFF\xFF\xFF");  // both entry counts escaped
  // Working back from the end: the end record takes 22 bytes and the locator 20 before it, so the
  // locator starts at size minus 42. The 56-byte Zip64 end record comes before the locator, so it
  // starts at size minus 98.
  EXPECT_EQ(bytes.substr(bytes.size() - 42, 4), "PK\x06\x07");
  EXPECT_EQ(bytes.substr(bytes.size() - 98, 4), "PK\x06\x06");

  const CommandResult unzip_test = RunCommand("unzip -tq " + archive);
  EXPECT_EQ(unzip_test.status, 0) << unzip_test.output;
  const CommandResult seven_test = RunCommand("7zz t -bd " + archive);
  EXPECT_EQ(seven_test.status, 0) << seven_test.output;
  const CommandResult python = RunCommand(
      "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
      "print(len(z.infolist())); sys.exit(z.testzip() is not None)' " +
      archive);
  EXPECT_EQ(python.status, 0) << python.output;
  EXPECT_EQ(python.output, "65535\n");
  EXPECT_EQ(RunCommand("unzip -p " + archive + " f64000").output, "f64000");
}

}  // namespace
}  // namespace kovlin
