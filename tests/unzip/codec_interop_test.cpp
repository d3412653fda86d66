// bzip2, LZMA, PPMd and WavPack entries written by the real programs: 7-Zip with its methods and
// model settings, Info-ZIP's zip -Z bzip2, Python's zipfile, and WavPack files made by the
// wavpack program from WAV files of every common sample size. Each must extract byte for byte,
// pass a test, and, when encrypted, need its password.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/errors.h"
#include "platform/little_endian.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"

namespace kovlin {
namespace {

using test::FilesBelow;
using test::Quoted;
using test::RunCommand;

// A tree of random content: incompressible bytes, text of a small vocabulary, long runs, a text
// file larger than one 900 kB bzip2 block, an empty file, a one-byte file, nested folders.
void WriteRandomTree(const test::TempDir& dir, const std::string& root, unsigned seed) {
  std::mt19937 random(seed);
  auto bytes = [&](std::size_t size) {
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
  };
  auto text = [&](std::size_t size) {
    static const char* const kWords[] = {"arşiv", "dosya", "klasör", "sıkıştır", "veri",
                                         "the",   "of",    "zip",    "\n",       "1234"};
    std::string s;
    while (s.size() < size) s += std::string(kWords[random() % 10]) + " ";
    s.resize(size);
    return s;
  };
  dir.WriteFile(root + "/random.bin", bytes(70000 + random() % 5000));
  dir.WriteFile(root + "/metin.txt", text(200000 + random() % 1000));
  dir.WriteFile(root + "/a/b/büyük.txt", text(1200000));
  dir.WriteFile(root + "/a/runs.bin", std::string(150000, 'x') + bytes(10) + std::string(9000, 0));
  dir.WriteFile(root + "/a/boş", "");
  dir.WriteFile(root + "/a/b/c/bir", "1");
}

// A wrong password that every entry's encryption header refuses. About one wrong password in 256
// passes an entry's one-byte check and decodes to garbage, which a CRC failure keeps where
// nothing stood; 7-Zip's headers are random, so the password is chosen for the archive at hand.
// Bounded, so that headers refusing nothing fail the test instead of hanging it.
std::string PasswordTheHeadersRefuse(const std::string& archive) {
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = "yanlış" + std::to_string(n);
    test::LoadedZip zip = test::LoadZipFromFile(archive);
    zip.archive->SetPassword(candidate);
    bool refused = true;
    for (int i = 0; i < zip.archive->Count() && refused; ++i) {
      if (zip.Item(i).UnpackedSize() == 0) continue;
      try {
        zip.archive->TestEntry(i);
        refused = false;
      } catch (const EAbZipInvalidPassword&) {
      } catch (const std::exception&) {
        refused = false;
      }
    }
    if (refused) return candidate;
  }
  ADD_FAILURE() << "no wrong password is refused by every encryption header of " << archive;
  return "";
}

class CodecInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRandomTree(dir_, "source/tree", 2024);
    source_ = dir_ / "source";
  }

  // Runs a command in the source folder; archives go to the test folder.
  void Make(const std::string& command) {
    const auto result = RunCommand("cd " + Quoted(source_) + " && " + command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
  }

  // Extracts everything below a new folder and tests every entry; the failures of both.
  std::vector<std::string> ExtractAndTest(const std::string& archive, const std::string& target,
                                          const std::string& password = "") {
    std::vector<std::string> failures;
    test::LoadedZip zip = test::LoadZipFromFile(dir_ / archive);
    zip.archive->SetBaseDirectory(dir_.MakeFolder(target));
    zip.archive->SetExtractOptions({eoCreateDirs, eoRestorePath});
    zip.archive->SetPassword(password);
    zip.archive->OnProcessItemFailure = [&](TAbArchive*, TAbArchiveItem* item, TAbProcessType,
                                            TAbErrorClass error_class, int code) {
      failures.push_back("extract " + item->StoredName() + ": class " +
                         std::to_string(error_class) + ", code " + std::to_string(code));
    };
    zip.archive->ExtractFiles("*.*");
    for (int i = 0; i < zip.archive->Count(); ++i) {
      try {
        zip.archive->TestEntry(i);
      } catch (const std::exception& error) {
        failures.push_back("test " + zip.Item(i).StoredName() + ": " + error.what());
      }
    }
    return failures;
  }

  // The methods of the archive's file entries.
  std::set<int> MethodsOf(const std::string& archive) {
    test::LoadedZip zip = test::LoadZipFromFile(dir_ / archive);
    std::set<int> methods;
    for (int i = 0; i < zip.archive->Count(); ++i) {
      if (!zip.Item(i).IsFolder() && zip.Item(i).UnpackedSize() > 0) {
        methods.insert(zip.Item(i).Method());
      }
    }
    return methods;
  }

  void ExpectIdenticalTree(const std::string& archive, int method,
                           const std::string& password = "") {
    SCOPED_TRACE(archive);
    // Entries that do not shrink are stored.
    const std::set<int> methods = MethodsOf(archive);
    EXPECT_EQ(methods.count(method), 1u);
    EXPECT_EQ(methods.size(), methods.count(0) + 1);
    const std::string target = "out-" + archive;
    EXPECT_EQ(ExtractAndTest(archive, target, password), std::vector<std::string>{});
    EXPECT_EQ(FilesBelow(dir_ / target), FilesBelow(source_));
  }

  test::TempDir dir_;
  std::string source_;
};

TEST_F(CodecInterop, SevenZipBzip2LzmaAndPpmdAtSeveralSettings) {
  struct Case {
    const char* name;
    const char* options;
    int method;
  };
  const Case cases[] = {
      {"bzip2.zip", "-mm=BZip2", 12},
      {"bzip2-fast.zip", "-mm=BZip2 -mx=1", 12},
      {"lzma.zip", "-mm=LZMA", 14},
      {"lzma-small-dict.zip", "-mm=LZMA:d=64k:lc=0:lp=2:pb=0", 14},
      {"lzma-eos.zip", "-mm=LZMA:eos", 14},  // flag bit 1: the stream ends with a marker
      {"ppmd.zip", "-mm=PPMd", 98},
      {"ppmd-o2-1m.zip", "-mm=PPMd -mo=2 -mmem=1m", 98},  // the model fills and restarts
      {"ppmd-o16-64m.zip", "-mm=PPMd -mo=16 -mmem=64m", 98},
      {"ppmd-o4-3m.zip", "-mm=PPMd -mo=4 -mmem=3m", 98},
  };
  for (const Case& c : cases) {
    Make("7zz a -tzip -bd -mmt=1 " + std::string(c.options) + " ../" + c.name + " tree >/dev/null");
    ExpectIdenticalTree(c.name, c.method);
  }
}

TEST_F(CodecInterop, InfoZipAndPythonBzip2AndLzma) {
  Make("zip -q -r -Z bzip2 ../infozip-bzip2.zip tree");
  Make(
      "python3 -c \"import zipfile, os\n"
      "for name, method in (('../python-bzip2.zip', zipfile.ZIP_BZIP2),"
      " ('../python-lzma.zip', zipfile.ZIP_LZMA)):\n"
      "    with zipfile.ZipFile(name, 'w', method) as z:\n"
      "        for root, dirs, files in sorted(os.walk('tree')):\n"
      "            for f in sorted(files): z.write(os.path.join(root, f))\n"
      "\"");
  ExpectIdenticalTree("infozip-bzip2.zip", 12);
  ExpectIdenticalTree("python-bzip2.zip", 12);
  // Python ends every LZMA stream with the end marker and says so in flag bit 1.
  {
    test::LoadedZip zip = test::LoadZipFromFile(dir_ / "python-lzma.zip");
    for (int i = 0; i < zip.archive->Count(); ++i) {
      EXPECT_NE(zip.Item(i).BitFlags() & 0x0002, 0) << zip.Item(i).StoredName();
    }
  }
  ExpectIdenticalTree("python-lzma.zip", 14);
}

TEST_F(CodecInterop, EncryptedEntriesOfEveryMethodNeedTheirPassword) {
  const std::pair<const char*, int> methods[] = {{"BZip2", 12}, {"LZMA", 14}, {"PPMd", 98}};
  for (const auto& [method, number] : methods) {
    const std::string name = std::string("encrypted-") + method + ".zip";
    Make("7zz a -tzip -bd -mmt=1 -mm=" + std::string(method) +
         " -p'gizli sifre' -mem=ZipCrypto ../" + name + " tree >/dev/null");
    ExpectIdenticalTree(name, number, "gizli sifre");
    // A wrong password fails every entry with content, in extraction and in the test, and
    // leaves none of it behind.
    SCOPED_TRACE(name);
    const std::string wrong = std::string("wrong-") + method;
    const std::vector<std::string> failures =
        ExtractAndTest(name, wrong, PasswordTheHeadersRefuse(dir_ / name));
    for (const auto& [path, content] : FilesBelow(source_)) {
      if (content.empty()) continue;
      for (const char* step : {"extract ", "test "}) {
        const std::string prefix = step + path + ":";
        EXPECT_EQ(std::count_if(failures.begin(), failures.end(),
                                [&](const std::string& f) { return f.starts_with(prefix); }),
                  1)
            << prefix;
      }
    }
    for (const auto& [path, content] : FilesBelow(dir_ / wrong)) {
      EXPECT_TRUE(content.empty()) << path;
    }
  }
}

// A PCM WAV file of a tone with some noise; a trailer chunk after the audio when asked.
std::string Wav(int bits, int channels, std::uint32_t frames, const std::string& trailer = "") {
  std::mt19937 random(static_cast<unsigned>(bits * 10 + channels));
  const int bytes_per_sample = bits / 8;
  std::vector<std::uint8_t> samples;
  const double peak = std::ldexp(1.0, bits - 1) - 1;
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double tone = std::sin(i * (0.05 + 0.03 * c)) * 0.6 * peak;
      const auto value =
          static_cast<std::int64_t>(tone) + static_cast<std::int64_t>(random() % 64) - 32;
      if (bits == 8) {
        samples.push_back(static_cast<std::uint8_t>(value + 128));  // 8-bit WAV is unsigned
      } else {
        for (int b = 0; b < bytes_per_sample; ++b) {
          samples.push_back(
              static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * b)));
        }
      }
    }
  }
  std::vector<std::uint8_t> wav;
  LittleEndianWriter w(wav);
  const auto data_size = static_cast<std::uint32_t>(samples.size());
  w.Bytes("RIFF");
  w.U32(static_cast<std::uint32_t>(4 + 24 + 8 + data_size + trailer.size()));
  w.Bytes("WAVE");
  w.Bytes("fmt ");
  w.U32(16);
  w.U16(1);  // PCM
  w.U16(static_cast<std::uint16_t>(channels));
  w.U32(22050);
  w.U32(22050u * channels * bytes_per_sample);
  w.U16(static_cast<std::uint16_t>(channels * bytes_per_sample));
  w.U16(static_cast<std::uint16_t>(bits));
  w.Bytes("data");
  w.U32(data_size);
  wav.insert(wav.end(), samples.begin(), samples.end());
  wav.insert(wav.end(), trailer.begin(), trailer.end());
  return std::string(wav.begin(), wav.end());
}

// An entry of method 97 whose data is the .wv file.
test::RawEntry WavPackEntry(const std::string& name, const std::string& wav,
                            const std::string& wavpack_file) {
  test::RawEntry entry = test::Entry(name, wav);
  entry.data = wavpack_file;
  for (test::HeaderFields* fields : {&entry.central, &entry.local}) {
    fields->method = 97;
    fields->version_needed = 63;
    fields->compressed = static_cast<std::uint32_t>(wavpack_file.size());
  }
  return entry;
}

TEST_F(CodecInterop, WavPackFilesOfEverySampleSize) {
  // A LIST chunk after the audio reaches us as a trailer of wrapper bytes.
  const std::string list =
      std::string("LIST", 4) + std::string("\x0c\0\0\0", 4) + "INFOISFT\0\0\0\0";
  struct Case {
    const char* name;
    int bits;
    int channels;
    std::uint32_t frames;
    std::string trailer;
  };
  const Case cases[] = {
      {"8m.wav", 8, 1, 30000, ""},   {"8s.wav", 8, 2, 20000, ""},
      {"16m.wav", 16, 1, 30000, ""}, {"16s.wav", 16, 2, 70000, ""},
      {"24m.wav", 24, 1, 30000, ""}, {"24s.wav", 24, 2, 20000, list},
      {"32s.wav", 32, 2, 5000, ""},  {"16-6ch.wav", 16, 6, 3000, ""},
      {"short.wav", 16, 1, 2, list},
  };
  std::vector<test::RawEntry> entries;
  std::vector<test::RawEntry> encrypted;
  std::map<std::string, std::string> expected;
  for (const Case& c : cases) {
    const std::string wav = Wav(c.bits, c.channels, c.frames, c.trailer);
    const std::string wav_path = dir_.WriteFile(std::string("wav/") + c.name, wav);
    const auto run =
        RunCommand("wavpack -q -y " + Quoted(wav_path) + " -o " + Quoted(wav_path + ".wv"));
    ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
    const std::string wv = test::ReadFile(wav_path + ".wv");
    entries.push_back(WavPackEntry(c.name, wav, wv));
    encrypted.push_back(WavPackEntry(c.name, wav, wv));
    test::Encrypt(encrypted.back(), "ses");
    expected[c.name] = wav;
  }
  for (auto [archive, list, password] :
       {std::tuple{"wavpack.zip", &entries, ""}, std::tuple{"wavpack-p.zip", &encrypted, "ses"}}) {
    SCOPED_TRACE(archive);
    const std::vector<std::uint8_t> bytes = test::BuildZip(*list);
    dir_.WriteFile(archive, std::string(bytes.begin(), bytes.end()));
    const std::string target = std::string("out-") + archive;
    EXPECT_EQ(ExtractAndTest(archive, target, password), std::vector<std::string>{});
    EXPECT_EQ(FilesBelow(dir_ / target), expected);
  }
}

}  // namespace
}  // namespace kovlin
