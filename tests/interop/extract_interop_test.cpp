// Archives written by other programs, and by our own zipper, extracted here: every file must
// come out byte for byte with its modification time (at DOS resolution), every folder must
// exist, and a wrong password must fail each entry without leaving its content behind.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/utils/date_time.h"
#include "components/zipper.h"
#include "platform/file_system.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"

namespace kovlin {
namespace {

using test::FilesBelow;
using test::FoldersBelow;
using test::Quoted;
using test::RunCommand;

// 2021-03-04 05:06:08 local time: an even second, so DOS time holds it exactly.
std::int64_t SourceTime() {
  CivilTime time;
  time.year = 2021;
  time.month = 3;
  time.day = 4;
  time.hour = 5;
  time.minute = 6;
  time.second = 8;
  return *UnixTimeOfLocal(time);
}

// Regular files and folders below a folder by relative path, with the modification time of
// each file.
std::map<std::string, std::int64_t> FileTimesBelow(const std::string& folder) {
  std::map<std::string, std::int64_t> times;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      times[std::filesystem::relative(entry.path(), folder).generic_string()] =
          FileStatusOf(entry.path().string())->modified;
    }
  }
  return times;
}

struct Failure {
  std::string name;
  int error_class;
  int code;
};

class ExtractInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_.MakeFolder("source");
    dir_.WriteFile("source/proje/oku.txt", test::SampleText(5000));
    dir_.WriteFile("source/proje/Makefile", "all:\n\ttrue\n");
    dir_.WriteFile("source/proje/boş.txt", "");
    dir_.WriteFile("source/proje/Belgeler/çalışma ĞÜŞİÖÇ ğüşıöç.txt", test::SampleText(30000));
    dir_.WriteFile("source/proje/Документы/тест файл.txt", "Съешь же ещё этих мягких булок");
    // Repeats 50000 bytes apart, which only Deflate64's 64 KiB window reaches, and long runs.
    const std::string part = test::SampleText(50000);
    const std::string big = part + part + std::string(70000, 'z') + part;
    dir_.WriteFile("source/proje/a/b/c/büyük.bin", big);
    dir_.MakeFolder("source/proje/boş klasör");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source_)) {
      if (!entry.is_regular_file()) continue;
      const utimbuf times{SourceTime(), SourceTime()};
      ASSERT_EQ(::utime(entry.path().c_str(), &times), 0);
    }
  }

  // Runs a command in the source folder; the archive goes to the test folder.
  void Make(const std::string& command) {
    const auto result = RunCommand("cd " + Quoted(source_) + " && " + command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
  }

  // Extracts everything below a new folder; the failures reported.
  std::vector<Failure> Extract(const std::string& archive_name, const std::string& target,
                               const std::string& password = "") {
    test::LoadedZip zip = test::LoadZipFromFile(dir_ / archive_name);
    zip.archive->SetBaseDirectory(dir_.MakeFolder(target));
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

  // Tests every entry; the names of those that fail.
  std::vector<std::string> TestAll(const std::string& archive_name,
                                   const std::string& password = "") {
    test::LoadedZip zip = test::LoadZipFromFile(dir_ / archive_name);
    zip.archive->SetPassword(password);
    std::vector<std::string> failed;
    for (int i = 0; i < zip.archive->Count(); ++i) {
      try {
        zip.archive->TestEntry(i);
      } catch (const std::exception& error) {
        failed.push_back(zip.Item(i).StoredName() + ": " + error.what());
      }
    }
    return failed;
  }

  // The tree comes out as it went in, and every entry passes a test.
  void ExpectIdenticalTree(const std::string& archive_name, const std::string& password = "") {
    SCOPED_TRACE(archive_name);
    const std::string target = "out-" + archive_name;
    const std::vector<Failure> failures = Extract(archive_name, target, password);
    for (const Failure& failure : failures) {
      ADD_FAILURE() << failure.name << " failed: class " << failure.error_class << ", code "
                    << failure.code;
    }
    EXPECT_EQ(FilesBelow(dir_ / target), FilesBelow(source_));
    EXPECT_EQ(FoldersBelow(dir_ / target), FoldersBelow(source_));
    for (const auto& [name, time] : FileTimesBelow(dir_ / target)) {
      EXPECT_EQ(time, SourceTime()) << name;
    }
    EXPECT_EQ(TestAll(archive_name, password), std::vector<std::string>{});
  }

  // Every entry with content fails; none of them leaves its content on disk. An empty entry
  // has nothing to decode: a wrong password that passes its one-byte check extracts it.
  void ExpectWrongPasswordFails(const std::string& archive_name) {
    SCOPED_TRACE(archive_name);
    const std::string target = "wrong-" + archive_name;
    const std::vector<Failure> failures = Extract(archive_name, target, "yanlış");
    std::set<std::string> failed;
    for (const Failure& failure : failures) failed.insert(failure.name);
    const std::map<std::string, std::string> source = FilesBelow(source_);
    const std::map<std::string, std::string> out = FilesBelow(dir_ / target);
    for (const auto& [name, content] : source) {
      if (content.empty()) continue;
      EXPECT_EQ(failed.count(name), 1u) << name << " did not fail";
      const auto found = out.find(name);
      if (found != out.end()) {
        EXPECT_NE(found->second, content) << name;
      }
    }
  }

  test::TempDir dir_;
  std::string source_;
};

TEST_F(ExtractInterop, InfoZipAtEveryLevel) {
  for (const char* level : {"0", "1", "6", "9"}) {
    const std::string name = std::string("zip") + level + ".zip";
    Make(std::string("zip -q -r -") + level + " ../" + name + " proje");
    ExpectIdenticalTree(name);
  }
}

TEST_F(ExtractInterop, SevenZipDeflateDeflate64AndStore) {
  for (const char* method : {"Deflate", "Deflate64", "Copy"}) {
    const std::string name = std::string("7z-") + method + ".zip";
    Make("7zz a -tzip -bd -mm=" + std::string(method) + " ../" + name + " proje >/dev/null");
    ExpectIdenticalTree(name);
  }
}

TEST_F(ExtractInterop, PythonZipfileAndBsdtar) {
  Make(
      "python3 -c \"import zipfile, os\n"
      "for name, method in (('../python.zip', zipfile.ZIP_DEFLATED),"
      " ('../python-stored.zip', zipfile.ZIP_STORED)):\n"
      "    with zipfile.ZipFile(name, 'w', method) as z:\n"
      "        for root, dirs, files in sorted(os.walk('proje')):\n"
      "            z.write(root)\n"
      "            for f in sorted(files): z.write(os.path.join(root, f))\n"
      "\"");
  Make("bsdtar --format zip -cf ../bsdtar.zip proje");
  // bsdtar writes every file with a data descriptor (flag bit 3, no CRC-32 in the local
  // header): it extracts and tests like the others.
  for (const char* name : {"python.zip", "python-stored.zip", "bsdtar.zip"}) {
    ExpectIdenticalTree(name);
  }
}

TEST_F(ExtractInterop, EncryptedArchivesNeedTheRightPassword) {
  // 7-Zip takes only ASCII passwords for the traditional cipher; Info-ZIP stores the bytes.
  Make("zip -q -r -P 'gizli şifre' ../zip-p.zip proje");
  Make("7zz a -tzip -bd -p'gizli sifre' -mem=ZipCrypto ../7z-p.zip proje >/dev/null");
  Make(
      "7zz a -tzip -bd -mm=Copy -p'gizli sifre' -mem=ZipCrypto ../7z-p-stored.zip proje "
      ">/dev/null");
  const std::pair<const char*, const char*> archives[] = {{"zip-p.zip", "gizli şifre"},
                                                          {"7z-p.zip", "gizli sifre"},
                                                          {"7z-p-stored.zip", "gizli sifre"}};
  for (const auto& [name, password] : archives) {
    ExpectIdenticalTree(name, password);
    ExpectWrongPasswordFails(name);
  }
}

TEST_F(ExtractInterop, OurOwnArchivesRoundTripThroughEveryPresetMethodAndPassword) {
  const TAbZipSupportedMethod methods[] = {smStored, smDeflated, smBestMethod};
  const TAbZipDeflationOption presets[] = {doNormal, doMaximum, doFast, doSuperFast};
  for (const std::string password : {"", "parola ğ"}) {
    for (TAbZipSupportedMethod method : methods) {
      for (TAbZipDeflationOption preset : presets) {
        if (method == smStored && preset != doNormal) continue;  // the preset plays no part
        const std::string name = "ours-" + std::to_string(method) + "-" + std::to_string(preset) +
                                 (password.empty() ? "" : "-p") + ".zip";
        {
          TAbZipper zipper;
          zipper.SetBaseDirectory(source_);
          zipper.SetFileName(dir_ / name);
          zipper.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
          zipper.SetCompressionMethodToUse(method);
          zipper.SetDeflationOption(preset);
          zipper.SetPassword(password);
          zipper.AddFiles("*.*", kAttrFolder);
          zipper.Save();
        }
        ExpectIdenticalTree(name, password);
      }
    }
  }
}

}  // namespace
}  // namespace kovlin
