// Decoding ahead on other threads: testing and extracting an archive of several large entries
// gives the same files, the same events in the same order, and the same failures on 1, 2 and 8
// threads, with every handler on the caller's thread, also when a handler aborts or declines.
#include "unzip/decode_ahead.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/old_method_encoders.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/entry_walk.h"

namespace kovlin {
namespace {

using test::BuildZip;
using test::Entry;
using test::RawEntry;
using test::TempDir;

constexpr char kPassword[] = "parola";

// Bytes of a 40-letter alphabet: every method shrinks them by a third at most, so an entry of
// a few hundred KB stays above the size worth decoding ahead.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, ' ');
  for (char& c : text) c = static_cast<char>('0' + random() % 40);
  return text;
}

RawEntry Bzip2Entry(const std::string& name, const std::string& plain) {
  RawEntry entry = Entry(name, plain);
  std::string packed(plain.size() + plain.size() / 100 + 600, '\0');
  auto packed_size = static_cast<unsigned>(packed.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &packed_size, const_cast<char*>(plain.data()),
                                     static_cast<unsigned>(plain.size()), 9, 0, 0),
            BZ_OK);
  packed.resize(packed_size);
  entry.data = packed;
  entry.central.method = 12;
  entry.central.version_needed = 46;
  entry.central.compressed = packed_size;
  entry.local = entry.central;
  return entry;
}

// An entry of one of the oldest methods (version 1.0), whose decoders write through a sliding
// window.
RawEntry OldMethodEntry(const std::string& name, const std::string& plain, const std::string& data,
                        std::uint16_t method) {
  RawEntry entry = Entry(name, plain, 0);
  entry.data = data;
  entry.central.version_needed = 10;
  entry.central.method = method;
  entry.central.compressed = static_cast<std::uint32_t>(data.size());
  entry.local = entry.central;
  return entry;
}

// Every kind of entry a walk meets: large ones of five methods, with a bad CRC-32, with a local
// header that differs from the central record or is not one at all, with data that breaks off
// in the middle; and a folder, a stored, an encrypted and a small entry, which the caller
// always decodes itself.
std::string WriteSampleArchive(const TempDir& dir) {
  std::vector<RawEntry> entries;
  entries.push_back(test::FolderEntry("docs/"));
  entries.push_back(Entry("docs/a.txt", Noise(500000, 1), 8));
  entries.push_back(Bzip2Entry("docs/b.bin", Noise(450000, 2)));
  entries.push_back(Entry("stored.bin", Noise(300000, 3)));
  RawEntry secret = Entry("secret.txt", Noise(400000, 4), 8);
  test::Encrypt(secret, kPassword);
  entries.push_back(secret);
  RawEntry bad_crc = Entry("badcrc.txt", Noise(420000, 5), 8);
  bad_crc.central.crc ^= 1;
  bad_crc.local.crc ^= 1;
  entries.push_back(bad_crc);
  RawEntry other_time = Entry("othertime.txt", Noise(410000, 6), 8);
  other_time.local.time ^= 1;
  entries.push_back(other_time);
  RawEntry broken = Entry("broken.txt", Noise(430000, 7), 8);
  for (std::size_t i = broken.data.size() / 2; i < broken.data.size() / 2 + 64; ++i) {
    broken.data[i] = static_cast<char>(broken.data[i] ^ 0x5A);
  }
  entries.push_back(broken);
  entries.push_back(Entry("small.txt", test::SampleText(1000), 8));
  entries.push_back(Entry("docs/c.txt", Noise(520000, 9), 8));
  entries.push_back(Entry("nosignature.txt", Noise(400000, 10), 8));
  entries.push_back(Entry("z.txt", Noise(380000, 11), 8));
  const std::string reduced = Noise(200000, 12);
  entries.push_back(OldMethodEntry("old/reduced.txt", reduced,
                                   test::Reduce(test::ReduceTokens(reduced, 4), 4), 5));
  const std::string imploded = Noise(200000, 13);
  const test::ImplodeOptions implode{.large_dictionary = true, .literal_tree = true};
  entries.push_back(OldMethodEntry("old/imploded.txt", imploded,
                                   test::Implode(test::ImplodeTokens(imploded, implode), implode),
                                   6));
  RawEntry& last = entries.back();
  last.central.flags = last.local.flags = 0x6;  // 8 KiB dictionary, three trees
  const std::string shrunk = Noise(200000, 14);
  entries.push_back(OldMethodEntry("old/shrunk.txt", shrunk, test::Shrink(shrunk), 1));
  // AES entries, which workers decrypt with the archive's password: deflated, stored, and one
  // whose data was altered after encryption.
  RawEntry aes = Entry("aes/deflated.txt", Noise(450000, 15), 8);
  test::EncryptAes(aes, kPassword, AesStrength::k256);
  entries.push_back(aes);
  RawEntry aes_stored = Entry("aes/stored.bin", Noise(300000, 16));
  test::EncryptAes(aes_stored, kPassword, AesStrength::k128, kAesVersion2);
  entries.push_back(aes_stored);
  RawEntry aes_altered = Entry("aes/altered.txt", Noise(430000, 17), 8);
  test::EncryptAes(aes_altered, kPassword, AesStrength::k192);
  aes_altered.data[aes_altered.data.size() / 2] ^= 0x01;
  entries.push_back(aes_altered);
  std::vector<std::uint8_t> bytes = BuildZip(entries);
  bytes[entries[10].local_offset] = 'Q';  // no local header signature
  return dir.WriteFile("sample.zip", std::string(bytes.begin(), bytes.end()));
}

std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
    found[entry.is_directory() ? name + "/" : name] =
        entry.is_directory() ? "" : test::ReadFile(entry.path().string());
  }
  return found;
}

// What a walk did, as the handlers heard it.
struct Outcome {
  std::vector<std::string> events;
  std::map<std::string, std::string> tree;
  bool all_on_caller = true;
  // Results the workers had ready once they were idle during the first entry; -1 without a
  // plan.
  int ready_ahead = -1;
};

struct WalkSettings {
  int threads = 1;
  // Abort from the progress of this item once it reaches 50 %.
  std::string abort_at;
  std::set<std::string> declined;               // ConfirmProcessItem says no
  std::set<std::string> keep_existing;          // the overwrite question says no
  std::map<std::string, std::string> existing;  // files in the target before the walk
  bool wait_for_workers = true;
};

class Walk {
 public:
  Walk(const std::string& archive_path, const WalkSettings& settings)
      : zip_(test::LoadZipFromFile(archive_path)), settings_(settings) {
    TAbZipArchive& archive = *zip_.archive;
    archive.SetThreads(settings.threads);
    archive.SetPassword(kPassword);
    archive.OnArchiveItemProgress = [this](TAbArchive*, TAbArchiveItem* item, std::uint8_t percent,
                                           bool& abort) {
      Heard("progress " + item->StoredName() + " " + std::to_string(percent));
      WaitForWorkersOnce();
      if (item->StoredName() == settings_.abort_at && percent >= 50 && !aborted_) {
        aborted_ = true;
        abort = true;
      }
    };
    archive.OnProcessItemFailure = [this](TAbArchive* sender, TAbArchiveItem* item,
                                          TAbProcessType type, TAbErrorClass error_class,
                                          int code) {
      Heard("failure " + item->StoredName() + " " + std::to_string(type) + " " +
            std::to_string(error_class) + " " + std::to_string(code) + " " +
            sender->ItemFailureMessage());
    };
    archive.OnConfirmProcessItem = [this](TAbArchive*, TAbArchiveItem* item, TAbProcessType,
                                          bool& confirm) {
      Heard("confirm " + item->StoredName());
      confirm = settings_.declined.count(item->StoredName()) == 0;
    };
    archive.OnConfirmOverwrite = [this](std::string& name, bool& confirm) {
      const std::string relative = std::filesystem::relative(name, folder_.Path()).string();
      Heard("overwrite " + relative);
      confirm = settings_.keep_existing.count(relative) == 0;
    };
    archive.OnArchiveProgress = [this](TAbArchive*, std::uint8_t percent, bool&) {
      Heard("archive " + std::to_string(percent));
    };
    archive.OnNeedPassword = [this](TAbArchive*, std::string&) { Heard("password asked"); };
  }

  Outcome Extract() {
    for (const auto& [name, content] : settings_.existing) folder_.WriteFile(name, content);
    TAbZipArchive& archive = *zip_.archive;
    archive.SetBaseDirectory(folder_.Path());
    archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
    try {
      archive.ExtractFiles("*.*");
      Heard("done");
    } catch (const std::exception& failure) {
      Heard(std::string("raised ") + failure.what());
    }
    outcome_.tree = Tree(folder_.Path());
    return outcome_;
  }

  // As kovlin-cli's test command walks the archive.
  Outcome Test() {
    TAbZipArchive& archive = *zip_.archive;
    std::vector<int> every;
    for (int i = 0; i < archive.Count(); ++i) every.push_back(i);
    {
      const PlannedWalk walk(archive, every, TAbPlannedWork::kTest);
      for (int i = 0; i < archive.Count(); ++i) {
        TAbArchiveItem* item = archive.ItemList().Items(i);
        archive.SetCurrentItem(item);
        try {
          archive.TestEntry(i);
          Heard("passed " + item->StoredName());
        } catch (const std::exception& failure) {
          Heard("raised " + item->StoredName() + " " + failure.what());
        }
      }
    }
    EXPECT_EQ(archive.EntryPlan(), nullptr) << "the walk's end ends the plan";
    return outcome_;
  }

 private:
  void Heard(const std::string& event) {
    outcome_.events.push_back(event);
    if (std::this_thread::get_id() != caller_) outcome_.all_on_caller = false;
  }
  void WaitForWorkersOnce() {
    if (!settings_.wait_for_workers || waited_) return;
    waited_ = true;
    if (ZipDecodeAhead* plan = DecodeAheadOf(*zip_.archive)) {
      outcome_.ready_ahead = static_cast<int>(plan->WaitUntilIdle());
    }
  }

  test::LoadedZip zip_;
  WalkSettings settings_;
  TempDir folder_;
  Outcome outcome_;
  const std::thread::id caller_ = std::this_thread::get_id();
  bool aborted_ = false;
  bool waited_ = false;
};

void ExpectSameAsOneThread(const Outcome& one, const Outcome& many, int threads) {
  SCOPED_TRACE("threads " + std::to_string(threads));
  // The first difference, rather than two long lists.
  std::size_t same = 0;
  while (same < one.events.size() && same < many.events.size() &&
         one.events[same] == many.events[same]) {
    ++same;
  }
  EXPECT_EQ(same, one.events.size())
      << "differs from there: " << (same < many.events.size() ? many.events[same] : "(end)")
      << " instead of " << (same < one.events.size() ? one.events[same] : "(end)");
  EXPECT_EQ(many.events.size(), one.events.size());
  EXPECT_TRUE(many.tree == one.tree);
  EXPECT_TRUE(many.all_on_caller);
}

class DecodeAheadTest : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string archive_ = WriteSampleArchive(dir_);
};

TEST_F(DecodeAheadTest, TestingTellsTheSameOnAnyNumberOfThreads) {
  const Outcome one = Walk(archive_, {}).Test();
  EXPECT_EQ(one.ready_ahead, -1);
  // The walk met every kind of verdict.
  const auto heard = [&one](const std::string& event) {
    return std::any_of(one.events.begin(), one.events.end(),
                       [&event](const std::string& e) { return e.rfind(event, 0) == 0; });
  };
  EXPECT_TRUE(heard("passed docs/c.txt"));
  EXPECT_TRUE(heard("passed secret.txt"));
  EXPECT_TRUE(heard("failure badcrc.txt "));
  EXPECT_FALSE(heard("passed broken.txt"));
  EXPECT_TRUE(heard("raised othertime.txt " + std::string(EAbZipInvalidLFH().what())));
  EXPECT_TRUE(heard("raised nosignature.txt " + std::string(EAbZipInvalid().what())));
  EXPECT_TRUE(heard("passed aes/deflated.txt"));
  EXPECT_TRUE(heard("passed aes/stored.bin"));
  EXPECT_TRUE(heard("raised aes/altered.txt " + std::string(EAbZipAuthenticationFailed().what())));
  for (const int threads : {2, 8}) {
    WalkSettings settings;
    settings.threads = threads;
    const Outcome many = Walk(archive_, settings).Test();
    ExpectSameAsOneThread(one, many, threads);
    EXPECT_GT(many.ready_ahead, 0) << "the workers decoded nothing ahead";
  }
}

TEST_F(DecodeAheadTest, ExtractionWritesAndTellsTheSameOnAnyNumberOfThreads) {
  WalkSettings settings;
  // Damaged content never replaces what stood there, however it was decoded.
  settings.existing = {{"badcrc.txt", "the good copy"}};
  const Outcome one = Walk(archive_, settings).Extract();
  EXPECT_EQ(one.tree.at("docs/c.txt"), Noise(520000, 9));
  EXPECT_EQ(one.tree.at("secret.txt"), Noise(400000, 4));
  EXPECT_EQ(one.tree.at("badcrc.txt"), "the good copy");
  EXPECT_EQ(one.tree.count("broken.txt"), 0u);
  EXPECT_EQ(one.tree.at("aes/deflated.txt"), Noise(450000, 15));
  EXPECT_EQ(one.tree.at("aes/stored.bin"), Noise(300000, 16));
  EXPECT_EQ(one.tree.count("aes/altered.txt"), 0u);
  EXPECT_EQ(one.tree.count("nosignature.txt"), 0u);
  EXPECT_EQ(one.events.back(), "done");
  for (const int threads : {2, 8}) {
    settings.threads = threads;
    const Outcome many = Walk(archive_, settings).Extract();
    ExpectSameAsOneThread(one, many, threads);
    EXPECT_GT(many.ready_ahead, 0) << "the workers decoded nothing ahead";
  }
}

TEST_F(DecodeAheadTest, DeclinedItemsAndKeptFilesDropWhatWasDecodedForThem) {
  WalkSettings settings;
  settings.declined = {"docs/b.bin", "docs/c.txt", "z.txt"};
  settings.keep_existing = {"docs/a.txt", "othertime.txt"};
  settings.existing = {{"docs/a.txt", "mine"}, {"othertime.txt", "also mine"}};
  const Outcome one = Walk(archive_, settings).Extract();
  EXPECT_EQ(one.tree.at("docs/a.txt"), "mine");
  EXPECT_EQ(one.tree.count("docs/c.txt"), 0u);
  for (const int threads : {2, 8}) {
    settings.threads = threads;
    ExpectSameAsOneThread(one, Walk(archive_, settings).Extract(), threads);
  }
}

// After an abort a decoder may still write out what it holds, telling more progress: an entry
// decoded ahead is decoded again from the event that aborted, so that the walk goes on as with
// one thread. With the workers waited for, the later entries abort on kept results; without,
// the abort comes while they still decode, and their work is cancelled.
TEST_F(DecodeAheadTest, AnAbortInTheMiddleEndsTheWalkAsWithOneThread) {
  struct Case {
    const char* abort_at;
    bool wait_for_workers;
  };
  for (const Case& c : {Case{"docs/a.txt", false}, Case{"docs/b.bin", true},
                        Case{"othertime.txt", true}, Case{"z.txt", true}}) {
    SCOPED_TRACE(c.abort_at);
    WalkSettings settings;
    settings.abort_at = c.abort_at;
    settings.wait_for_workers = c.wait_for_workers;
    const Outcome extracted = Walk(archive_, settings).Extract();
    EXPECT_TRUE(
        std::any_of(extracted.events.begin(), extracted.events.end(), [&c](const std::string& e) {
          return e.rfind("failure " + std::string(c.abort_at), 0) == 0;
        }));
    EXPECT_EQ(extracted.tree.count(c.abort_at), 0u);
    const Outcome tested = Walk(archive_, settings).Test();
    for (const int threads : {2, 8}) {
      settings.threads = threads;
      ExpectSameAsOneThread(extracted, Walk(archive_, settings).Extract(), threads);
      ExpectSameAsOneThread(tested, Walk(archive_, settings).Test(), threads);
    }
  }
}

// Where the hand-off cannot pay, or the archive cannot be read beside the caller, there is no
// plan and the caller decodes everything as before.
TEST_F(DecodeAheadTest, NoPlanWhereItCannotPay) {
  std::vector<RawEntry> small_ones = {Entry("a.txt", Noise(400000, 1)),      // stored
                                      Entry("b.txt", Noise(10000, 2), 8),    // small
                                      Entry("c.txt", Noise(600000, 3), 8)};  // alone
  RawEntry secret = Entry("d.txt", Noise(400000, 4), 8);
  test::Encrypt(secret, kPassword);
  small_ones.push_back(secret);
  const std::vector<std::uint8_t> bytes = BuildZip(small_ones);
  const std::string unpaying =
      dir_.WriteFile("unpaying.zip", std::string(bytes.begin(), bytes.end()));

  struct Case {
    const char* what;
    std::string path;
    int threads;
    bool in_memory;
  };
  for (const Case& c :
       {Case{"one thread", archive_, 1, false}, Case{"a memory stream", archive_, 8, true},
        Case{"one entry worth it", unpaying, 8, false}}) {
    SCOPED_TRACE(c.what);
    const std::string file = test::ReadFile(c.path);
    test::LoadedZip zip =
        c.in_memory ? test::LoadZip({file.begin(), file.end()}) : test::LoadZipFromFile(c.path);
    zip.archive->SetThreads(c.threads);
    std::vector<int> every(static_cast<std::size_t>(zip.archive->Count()));
    for (int i = 0; i < zip.archive->Count(); ++i) every[static_cast<std::size_t>(i)] = i;
    zip.archive->PlanEntries(every, TAbPlannedWork::kTest);
    EXPECT_EQ(DecodeAheadOf(*zip.archive), nullptr);
  }
  test::LoadedZip zip = test::LoadZipFromFile(archive_);
  zip.archive->SetThreads(2);
  zip.archive->PlanEntries({1, 2, 9}, TAbPlannedWork::kExtract);
  EXPECT_NE(DecodeAheadOf(*zip.archive), nullptr);
  zip.archive->PlanEntries({}, TAbPlannedWork::kExtract);
  EXPECT_EQ(zip.archive->EntryPlan(), nullptr);
}

}  // namespace
}  // namespace kovlin
