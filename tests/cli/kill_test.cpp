// kovlin-cli killed with SIGKILL, or stopped by SIGTERM, SIGHUP or SIGINT, in the middle of its
// work. Whatever the moment, a save leaves the old archive or the new one, byte for byte (a new
// archive: nothing or the whole of it), and an extraction leaves each file with its old or its
// new content; no temporary file stays beside the archive, in the target or in $TMPDIR. A
// stopping signal ends the program cleanly, and as that signal.
//
// The kill moments come from a seeded schedule (an amount of data written, or a number of polls);
// where a kill lands depends on the machine's speed, but no assertion does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::FilesBelow;
using test::Quoted;
using test::ReadFile;
using test::RunCommand;
using test::StartCli;
using test::TempDir;

constexpr int kKills = 50;

std::string RandomBytes(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

std::string Text(std::mt19937& rng, std::size_t size) {
  static const char* const kWords[] = {"arşiv ", "dosya ", "klasör ",
                                       "zip ",   "veri\n", "sıkıştır "};
  std::string text;
  while (text.size() < size) text += kWords[rng() % 6];
  text.resize(size);
  return text;
}

// Polls until the moment has come, then kills the program unless it has ended by itself.
// Returns its exit status, or -1 when it was killed.
int KillWhen(pid_t pid, const std::function<bool()>& moment) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (moment()) break;
    const timespec pause{0, 100000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
  return test::WaitCli(pid);
}

// Runs the program to its end.
int RunToEnd(const std::vector<std::string>& arguments, const std::string& folder) {
  return test::WaitCli(StartCli(arguments, folder));
}

// The folder's files named like temporaries of ours, with their sizes.
std::map<std::string, std::int64_t> Temporaries(const std::string& folder,
                                                const std::string& prefix) {
  std::map<std::string, std::int64_t> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.ends_with(".tmp")) {
      std::error_code error;
      const auto size = std::filesystem::file_size(entry.path(), error);
      found[name] = error ? 0 : static_cast<std::int64_t>(size);
    }
  }
  return found;
}

// Removes the temporaries from a listing of files, so that what is left can be compared.
std::map<std::string, std::string> WithoutTemporaries(std::map<std::string, std::string> files,
                                                      const std::string& prefix) {
  std::erase_if(files, [&](const auto& file) {
    const std::string name = std::filesystem::path(file.first).filename().string();
    return name.rfind(prefix, 0) == 0 && name.ends_with(".tmp");
  });
  return files;
}

// How many polls of KillWhen the command lasts when nothing stops it.
int PollsToEnd(const std::vector<std::string>& arguments, const std::string& folder) {
  int polls = 0;
  const int status = KillWhen(StartCli(arguments, folder), [&] {
    ++polls;
    return false;
  });
  EXPECT_EQ(status, 0);
  return polls;
}

class KillTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::mt19937 rng_{18};
};

TEST_F(KillTest, AKilledSaveLeavesTheOldOrTheNewArchive) {
  // An archive of a few megabytes, and a save that adds two more files to it.
  for (int i = 0; i < 3; ++i) {
    dir_.WriteFile("src/random" + std::to_string(i) + ".bin", RandomBytes(rng_, 600000));
    dir_.WriteFile("src/text" + std::to_string(i) + ".txt", Text(rng_, 600000));
  }
  const std::string archive = dir_ / "work/a.zip";
  dir_.MakeFolder("work");
  const CliRun made = Cli("add " + Quoted(archive) + " -C " + Quoted(dir_ / "src") +
                              " 'random0.bin' 'random1.bin' 'text0.txt' 'text1.txt'",
                          dir_);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string old_bytes = ReadFile(archive);
  const std::vector<std::string> save = {"add",        archive,       "-C",
                                         dir_ / "src", "random2.bin", "text2.txt"};
  const std::map<std::string, std::string> sources = FilesBelow(dir_ / "src");
  // The zip command writes beside the folder it packs: a folder of their own.
  for (const auto& [name, content] : sources) dir_.WriteFile("zipme/src/" + name, content);

  ASSERT_EQ(RunToEnd(save, dir_.Path()), 0);
  const std::string new_bytes = ReadFile(archive);
  ASSERT_NE(new_bytes, old_bytes);
  ASSERT_EQ(RunCommand("unzip -tqq " + Quoted(archive)).status, 0);

  // The new content has no name while it is written, so the moments are counted in polls.
  dir_.WriteFile("work/a.zip", old_bytes);
  std::uniform_int_distribution<int> polls(0, PollsToEnd(save, dir_.Path()));
  int cut_short = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    dir_.WriteFile("work/a.zip", old_bytes);
    const int limit = polls(rng_);
    int count = 0;
    const int status = KillWhen(StartCli(save, dir_.Path()), [&] { return count++ >= limit; });
    if (status < 0) ++cut_short;
    const std::string now = ReadFile(archive);
    ASSERT_TRUE(now == old_bytes || now == new_bytes)
        << "kill " << kill << " after " << limit << " polls: " << now.size() << " bytes";
    ASSERT_EQ(RunCommand("unzip -tqq " + Quoted(archive)).status, 0) << "kill " << kill;
    // Nothing else changed: the sources, and the folder holds the archive and temporaries.
    ASSERT_EQ(FilesBelow(dir_ / "src"), sources) << "kill " << kill;
    const auto work = WithoutTemporaries(FilesBelow(dir_ / "work"), "a.zip.");
    ASSERT_EQ(work.size(), 1u) << "kill " << kill;
    // A kill leaves at most the temporary of its own save: the save removed the older ones.
    ASSERT_LE(Temporaries(dir_ / "work", "a.zip.").size(), 1u) << "kill " << kill;
  }
  RecordProperty("saves_cut_short", cut_short);

  // The next complete save takes away every temporary that the kills left, and nothing else.
  dir_.WriteFile("work/a.zip.notours.tmp", "a file of another name");
  dir_.WriteFile("work/a.zip", old_bytes);
  ASSERT_EQ(RunToEnd(save, dir_.Path()), 0);
  EXPECT_EQ(ReadFile(archive), new_bytes);
  EXPECT_EQ(Temporaries(dir_ / "work", "a.zip.").size(), 1u);
  EXPECT_EQ(ReadFile(dir_ / "work/a.zip.notours.tmp"), "a file of another name");
}

TEST_F(KillTest, AKilledExtractionLeavesEveryFileOldOrNew) {
  std::map<std::string, std::string> old_files;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "tree/f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt");
    dir_.WriteFile("src/" + name, i % 2 ? RandomBytes(rng_, 500000) : Text(rng_, 500000));
    old_files[name] = Text(rng_, 1000 + 70000 * static_cast<std::size_t>(i));
  }
  const std::string archive = dir_ / "a.zip";
  const CliRun made =
      Cli("add " + Quoted(archive) + " -C " + Quoted(dir_ / "src") + " -r '*'", dir_);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::map<std::string, std::string> new_files = FilesBelow(dir_ / "src");
  ASSERT_EQ(new_files.size(), 4u);

  auto lay_old_tree = [&] {
    for (const auto& [name, content] : old_files) dir_.WriteFile("out/" + name, content);
    dir_.WriteFile("out/tree/unrelated.txt", "not in the archive");
  };
  const std::vector<std::string> extract = {"x", archive, "-C", dir_ / "out"};
  lay_old_tree();
  ASSERT_EQ(RunToEnd(extract, dir_.Path()), 0);
  ASSERT_EQ(ReadFile(dir_ / "out/tree/f3.bin"), new_files.at("tree/f3.bin"));

  // How many polls one extraction lasts here, so that the kills spread over all of it.
  std::uniform_int_distribution<int> polls(0, 400);
  for (int kill = 0; kill < kKills; ++kill) {
    lay_old_tree();
    const int limit = polls(rng_);
    int count = 0;
    KillWhen(StartCli(extract, dir_.Path()), [&] { return count++ >= limit; });
    auto found = WithoutTemporaries(FilesBelow(dir_ / "out"), ".kovlin-");
    ASSERT_EQ(found.erase("tree/unrelated.txt"), 1u);
    ASSERT_EQ(ReadFile(dir_ / "out/tree/unrelated.txt"), "not in the archive");
    ASSERT_EQ(found.size(), old_files.size()) << "kill " << kill;
    for (const auto& [name, content] : found) {
      ASSERT_TRUE(content == old_files.at(name) || content == new_files.at(name))
          << "kill " << kill << " after " << limit << " polls: " << name << " has "
          << content.size() << " bytes";
    }
  }

  // A complete extraction removes what the kills left.
  ASSERT_EQ(RunToEnd(extract, dir_.Path()), 0);
  auto found = FilesBelow(dir_ / "out");
  found.erase("tree/unrelated.txt");
  EXPECT_EQ(found, new_files);
}

// Sends the signal once the command has lasted the polls, unless it ended before; answers
// whether it ended as it should: by itself with status 0, or by that very signal (a stopping
// signal is caught, the work unwound, and the signal raised again).
bool StopAfter(pid_t pid, int limit, int signal_number) {
  int status = 0;
  for (int count = 0;; ++count) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (count >= limit) break;
    const timespec pause{0, 100000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, signal_number);
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0;  // it had finished meanwhile
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

// A command stopped at any moment by any of the four signals leaves only complete files: the
// archive old or new (a new one whole or absent), each extracted file old or new, and nothing
// else beside them or in $TMPDIR (the swap file of an entry larger than memory keeps).
TEST_F(KillTest, AStoppedCommandLeavesOnlyCompleteFiles) {
  // Larger than the 8 MiB a stream keeps in memory, so every command below swaps.
  dir_.WriteFile("src/big.bin", RandomBytes(rng_, 12 << 20));
  dir_.WriteFile("src/small.txt", Text(rng_, 5000));
  dir_.WriteFile("more/extra.txt", Text(rng_, 300000));
  const std::string tmp = dir_.MakeFolder("tmp");
  const test::ScopedEnv swap("TMPDIR", tmp.c_str());
  const std::map<std::string, std::string> sources = FilesBelow(dir_ / "src");
  // The zip command writes beside the folder it packs: a folder of their own.
  for (const auto& [name, content] : sources) dir_.WriteFile("zipme/src/" + name, content);
  ASSERT_EQ(
      Cli("add " + Quoted(dir_ / "big.zip") + " -C " + Quoted(dir_ / "src") + " '*'", dir_).status,
      0);
  ASSERT_EQ(
      Cli("add " + Quoted(dir_ / "old.zip") + " -C " + Quoted(dir_ / "more") + " '*'", dir_).status,
      0);
  const std::string old_archive = ReadFile(dir_ / "old.zip");
  // A .tgz's tar larger than memory is kept in a swap file while it is listed.
  ASSERT_EQ(RunCommand("tar czf " + Quoted(dir_ / "big.tgz") + " -C " + Quoted(dir_ / "src") +
                       " big.bin small.txt")
                .status,
            0);
  const std::map<std::string, std::string> old_files = {{"big.bin", "an older big.bin"},
                                                        {"small.txt", "an older small.txt"}};

  struct Command {
    const char* what;
    std::vector<std::string> arguments;
    std::function<void()> prepare;  // lays out what the command starts from
    std::string archive;            // the archive it writes; empty for an extraction
    std::string old_archive;        // what stood there before; empty for a new archive
  };
  const std::string work = dir_ / "work";
  const std::string out = dir_ / "out";
  auto fresh = [&](const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  };
  const std::vector<Command> commands = {
      {"list of a .tgz", {"list", dir_ / "big.tgz"}, [] {}, "", ""},
      {"zip of a new archive",
       {"zip", dir_ / "zipme/src"},
       [&] { std::filesystem::remove(dir_ / "zipme/src.zip"); },
       dir_ / "zipme/src.zip",
       ""},
      {"add to a new archive",
       {"add", work + "/a.zip", "-C", dir_ / "src", "*"},
       [&] { fresh(work); },
       work + "/a.zip",
       ""},
      {"add to an existing archive",
       {"add", work + "/a.zip", "-C", dir_ / "src", "*"},
       [&] {
         fresh(work);
         dir_.WriteFile("work/a.zip", old_archive);
       },
       work + "/a.zip",
       old_archive},
      {"x into a new folder",
       {"x", dir_ / "big.zip", "-C", out},
       [&] { std::filesystem::remove_all(out); },
       "",
       ""},
      {"x over older files",
       {"x", dir_ / "big.zip", "-C", out},
       [&] {
         fresh(out);
         for (const auto& [name, content] : old_files) dir_.WriteFile("out/" + name, content);
       },
       "",
       ""},
  };
  const int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGKILL};
  for (const Command& command : commands) {
    SCOPED_TRACE(command.what);
    command.prepare();
    const int polls = PollsToEnd(command.arguments, dir_.Path());
    const std::string complete = command.archive.empty() ? "" : ReadFile(command.archive);
    std::uniform_int_distribution<int> moment(0, polls);
    for (int stop = 0; stop < 20; ++stop) {
      const int signal_number = kSignals[stop % 4];
      const int limit = moment(rng_);
      SCOPED_TRACE("signal " + std::to_string(signal_number) + " after " + std::to_string(limit) +
                   " polls");
      command.prepare();
      const bool clean = StopAfter(StartCli(command.arguments, dir_.Path()), limit, signal_number);
      if (signal_number != SIGKILL) {
        EXPECT_TRUE(clean);
      }
      ASSERT_TRUE(FilesBelow(tmp).empty());
      if (!command.archive.empty()) {
        // The archive's folder holds the archive alone, old or new (or nothing yet).
        const auto folder = FilesBelow(std::filesystem::path(command.archive).parent_path());
        const std::string name = std::filesystem::path(command.archive).filename().string();
        for (const auto& [file, content] : folder) {
          if (file == name) {
            ASSERT_TRUE(content == complete ||
                        (!command.old_archive.empty() && content == command.old_archive))
                << content.size() << " bytes";
          } else {
            // The folder the zip command packs.
            ASSERT_EQ(file.rfind("src/", 0), 0u) << "left beside the archive: " << file;
          }
        }
        if (command.old_archive.empty()) continue;
        ASSERT_EQ(folder.count(name), 1u) << "the old archive is gone";
        continue;
      }
      // Every file in the target is complete: the entry's content, or the older file.
      if (command.arguments[0] != "x" || !std::filesystem::exists(out)) continue;
      for (const auto& [file, content] : FilesBelow(out)) {
        ASSERT_TRUE(sources.count(file)) << "left in the target: " << file;
        ASSERT_TRUE(content == sources.at(file) ||
                    (old_files.count(file) && content == old_files.at(file)))
            << file << " has " << content.size() << " bytes";
      }
    }
  }
}

}  // namespace
}  // namespace kovlin
