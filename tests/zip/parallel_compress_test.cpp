// Saving with several compressing threads: the archive, the events and the outcome must be
// those of a save on one thread, whatever happens on the way (a file that vanished, a password,
// an abort from a handler).
#include "zip/parallel_compress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "archive/thread_count.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "tests/support/temp_dir.h"
#include "tests/zip/zip_save_support.h"
#include "zip/aes_crypto.h"
#include "zip/zip_archive.h"

namespace kovlin {
namespace {

using test::InstallCompression;
using test::NamesIn;
using test::OpenFile;
using test::ReadFile;

std::string NoiseThenText(std::size_t noise, std::size_t text, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  bytes.reserve(noise + text);
  for (std::size_t i = 0; i < noise; ++i) bytes.push_back(static_cast<char>(random()));
  for (std::size_t i = 0; bytes.size() < noise + text; ++i)
    bytes += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
  bytes.resize(noise + text);
  return bytes;
}

// Tens of files: empty ones, folders, text, noise that stores better than it deflates, and one
// file of a few MB whose progress runs through many percentages.
void WriteTree(const test::TempDir& dir) {
  dir.WriteFile("src/empty-first.txt", "");
  for (int i = 0; i < 24; ++i) {
    const std::string folder = "src/f" + std::to_string(i % 4) + "/";
    dir.WriteFile(folder + "t" + std::to_string(i) + ".txt",
                  NoiseThenText(0, 300 + 97 * static_cast<std::size_t>(i), i));
    if (i % 5 == 0) dir.WriteFile(folder + "e" + std::to_string(i) + ".txt", "");
  }
  dir.WriteFile("src/f1/noise.bin", NoiseThenText(70000, 0, 99));
  dir.WriteFile("src/m/large.bin", NoiseThenText(256 << 10, 1792 << 10, 5));
  dir.WriteFile("src/z/after-large.txt", NoiseThenText(0, 5000, 6));
  dir.WriteFile("src/z/empty-last.txt", "");
}

// AES salts from a seeded generator, so that two saves can be compared byte for byte.
std::mt19937 salt_generator;
void RepeatableSalt(std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(salt_generator());
}

struct Scenario {
  const char* name = "";
  TAbZipSupportedMethod method = smDeflated;
  const char* password = "";
  ZipEncryption encryption = ZipEncryption::kTraditional;
  // Files deleted after the search found them: their entries fail.
  std::vector<std::string> vanish;
  // The handler of item progress asks to abort at this item once it reaches the percentage.
  const char* abort_item = "";
  int abort_percent = 0;
  // The save progress handler asks to abort on this call (0: never).
  int abort_save_call = 0;
  // The tree is added to an archive that already holds it, replacing every entry.
  bool replace_existing = false;
  // Whether the save completes.
  bool saves = true;
};

// Everything a save shows: the events in their order, how it ended, what is on disk.
struct SaveRecord {
  std::vector<std::string> events;
  std::string outcome = "saved";
  std::string archive;
  std::vector<std::string> names;
  bool events_on_caller_thread = true;
};

class ParallelSave : public ::testing::Test {
 protected:
  void SetUp() override { WriteTree(dir_); }

  SaveRecord Save(const Scenario& scenario, int threads) {
    const std::string path = dir_ / ("out-" + std::to_string(threads) + ".zip");
    if (scenario.replace_existing) {
      TAbZipArchive first(path, FileMode::kCreate);
      InstallCompression(first);
      first.SetThreads(1);
      first.SetBaseDirectory(dir_ / "src");
      first.SetStoreOptions(first.StoreOptions() + soRecurse);
      first.SetCompressionMethodToUse(smStored);
      first.AddFiles("*", 0);
      first.Save();
    }
    std::unique_ptr<TAbZipArchive> archive =
        scenario.replace_existing ? OpenFile(path)
                                  : std::make_unique<TAbZipArchive>(path, FileMode::kCreate);
    InstallCompression(*archive);
    archive->SetThreads(threads);
    archive->SetBaseDirectory(dir_ / "src");
    archive->SetStoreOptions(archive->StoreOptions() + soRecurse + soReplace);
    archive->SetCompressionMethodToUse(scenario.method);
    archive->SetPassword(scenario.password);
    archive->SetEncryption(scenario.encryption);
    archive->AddFiles("*", 0);
    // Each run gets the files back, with their times: the next run compares its archive.
    struct Vanished {
      std::string name;
      std::string content;
      struct stat status;
    };
    std::vector<Vanished> restore;
    for (const std::string& name : scenario.vanish) {
      Vanished& gone = restore.emplace_back();
      gone.name = "src/" + name;
      gone.content = ReadFile(dir_ / gone.name);
      EXPECT_EQ(::stat((dir_ / gone.name).c_str(), &gone.status), 0);
      EXPECT_TRUE(DeleteFile(dir_ / gone.name)) << name;
    }

    SaveRecord record;
    const std::thread::id caller = std::this_thread::get_id();
    auto note = [&record, caller](std::string event) {
      if (std::this_thread::get_id() != caller) record.events_on_caller_thread = false;
      record.events.push_back(std::move(event));
    };
    archive->OnArchiveItemProgress = [&](TAbArchive*, TAbArchiveItem* item, std::uint8_t percent,
                                         bool& abort) {
      note("item " + item->StoredName() + " " + std::to_string(percent));
      abort = item->StoredName() == scenario.abort_item && percent >= scenario.abort_percent;
    };
    archive->OnArchiveProgress = [&](TAbArchive*, std::uint8_t percent, bool&) {
      note("archive " + std::to_string(percent));
    };
    int save_calls = 0;
    archive->OnArchiveSaveProgress = [&](TAbArchive*, std::uint8_t percent, bool& abort) {
      note("save " + std::to_string(percent));
      abort = ++save_calls == scenario.abort_save_call;
    };
    archive->OnProcessItemFailure = [&](TAbArchive*, TAbArchiveItem* item, TAbProcessType type,
                                        TAbErrorClass error_class, int code) {
      note("failure " + item->StoredName() + " " + std::to_string(type) + " " +
           std::to_string(error_class) + " " + std::to_string(code));
    };

    ReseedRandom(20261216);
    salt_generator.seed(20261217);
    SetAesSaltSource(RepeatableSalt);
    try {
      archive->Save();
    } catch (const std::exception& failure) {
      record.outcome = std::string("failed: ") + typeid(failure).name() + " " + failure.what();
    }
    SetAesSaltSource(nullptr);
    for (const Vanished& gone : restore) {
      dir_.WriteFile(gone.name, gone.content);
      const struct timespec times[2] = {gone.status.st_atim, gone.status.st_mtim};
      EXPECT_EQ(::utimensat(AT_FDCWD, (dir_ / gone.name).c_str(), times, 0), 0);
    }
    record.archive = FileExists(path) ? ReadFile(path) : "<none>";
    record.names = NamesIn(*archive);
    return record;
  }

  test::TempDir dir_;
};

// Built field by field: designated initializers that leave fields out draw a warning here.
std::vector<Scenario> Scenarios() {
  std::vector<Scenario> all(9);
  all[0].name = "deflated";
  all[1].name = "stored";
  all[1].method = smStored;
  all[2].name = "best with a password";
  all[2].method = smBestMethod;
  all[2].password = "gizli söz";
  all[3].name = "files vanished in the middle and at the end";
  all[3].vanish = {"f2/t6.txt", "m/large.bin", "z/empty-last.txt"};
  all[4].name = "abort while deflating the large file";
  all[4].abort_item = "m/large.bin";
  all[4].abort_percent = 40;
  all[5].name = "abort while storing the large file";
  all[5].method = smStored;
  all[5].abort_item = "m/large.bin";
  all[5].abort_percent = 40;
  all[5].saves = false;
  all[6].name = "abort from save progress";
  all[6].abort_save_call = 9;
  all[6].saves = false;
  all[7].name = "replacing entries, one source vanished";
  all[7].password = "pw";
  all[7].vanish = {"f1/t5.txt"};
  all[7].replace_existing = true;
  all[8].name = "AES-256, best, replacing entries, one source vanished";
  all[8].method = smBestMethod;
  all[8].password = "gizli söz";
  all[8].encryption = ZipEncryption::kAes256;
  all[8].vanish = {"f1/t5.txt"};
  all[8].replace_existing = true;
  return all;
}

TEST_F(ParallelSave, EveryThreadCountSavesWhatOneThreadSaves) {
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    const SaveRecord one = Save(scenario, 1);
    // The scenario really did what it says, so the comparison below is not an empty one.
    EXPECT_FALSE(one.events.empty());
    if (scenario.saves) {
      EXPECT_EQ(one.outcome, "saved");
      EXPECT_EQ(NamesIn(*OpenFile(dir_ / "out-1.zip")), one.names);
    } else {
      EXPECT_NE(one.outcome, "saved");
    }
    for (int threads : {2, 8}) {
      SCOPED_TRACE(threads);
      const SaveRecord many = Save(scenario, threads);
      EXPECT_TRUE(many.events_on_caller_thread);
      EXPECT_EQ(many.outcome, one.outcome);
      EXPECT_EQ(many.events, one.events);
      EXPECT_EQ(many.names, one.names);
      EXPECT_TRUE(many.archive == one.archive)
          << "the archives differ from byte "
          << std::mismatch(one.archive.begin(), one.archive.end(), many.archive.begin(),
                           many.archive.end())
                     .first -
                 one.archive.begin()
          << " of " << one.archive.size() << " / " << many.archive.size();
    }
  }
}

// What the scenarios above rely on: a failed entry and an abort show in the events.
TEST_F(ParallelSave, FailuresAndAbortsAreSeenAsWithOneThread) {
  const std::vector<Scenario> scenarios = Scenarios();
  const SaveRecord vanished = Save(scenarios[3], 8);
  std::vector<std::string> failures;
  for (const std::string& event : vanished.events)
    if (event.rfind("failure ", 0) == 0) failures.push_back(event);
  EXPECT_EQ(failures,
            (std::vector<std::string>{"failure f2/t6.txt 0 4 0", "failure m/large.bin 0 4 0",
                                      "failure z/empty-last.txt 0 4 0"}));

  // A deflated entry whose handler aborts is that entry's failure; the save goes on.
  const SaveRecord deflate_abort = Save(scenarios[4], 8);
  EXPECT_EQ(deflate_abort.outcome, "saved");
  const std::vector<std::string> names = NamesIn(*OpenFile(dir_ / "out-8.zip"));
  EXPECT_EQ(std::count(names.begin(), names.end(), "m/large.bin"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "z/after-large.txt"), 1);

  // A stored entry's abort ends the save, with no event of a later entry.
  const SaveRecord store_abort = Save(scenarios[5], 8);
  EXPECT_NE(store_abort.outcome.find("EAbUserAbort"), std::string::npos) << store_abort.outcome;
  EXPECT_EQ(store_abort.events.back(), "item m/large.bin 100");
}

TEST(ParallelCompressThreads, ZeroMeansOnePerCore) {
  EXPECT_EQ(EffectiveThreadCount(3), 3);
  EXPECT_EQ(EffectiveThreadCount(0),
            static_cast<int>(std::max(1U, std::thread::hardware_concurrency())));
}

// The running entries share a fixed amount of memory, so more cores never mean more memory:
// each entry's two streams spill beyond their share.
TEST(ParallelCompressThreads, RunningEntriesShareAFixedAmountOfMemory) {
  constexpr std::uint32_t kMiB = 1024 * 1024;
  const struct {
    int workers;
    std::uint32_t bytes;
  } cases[] = {{1, 8 * kMiB}, {2, 8 * kMiB},    {4, 4 * kMiB},
               {8, 2 * kMiB}, {64, 256 * 1024}, {256, 256 * 1024}};
  for (const auto& c : cases) EXPECT_EQ(EntryStreamMemory(c.workers), c.bytes) << c.workers;
}

}  // namespace
}  // namespace kovlin
