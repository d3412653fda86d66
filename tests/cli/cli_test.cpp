// kovlin-cli as a user meets it: the window's zip command with its checks and texts, add with
// its options, list, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "components/unzipper.h"
#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "zip/zip_archive.h"

namespace kovlin {
namespace {

using test::Cli;
using test::CliRun;
using test::Quoted;
namespace fs = std::filesystem;

std::vector<std::string> NamesIn(const std::string& archive) {
  TAbUnZipper unzipper;
  unzipper.SetFileName(archive);
  std::vector<std::string> names;
  for (int i = 0; i < unzipper.Count(); ++i) names.push_back(unzipper.GetItem(i)->StoredName());
  return names;
}

class CliTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(CliTest, ZipOfAFolderWritesItsArchiveBesideIt) {
  dir_.WriteFile("proj/a.txt", "a");
  dir_.WriteFile("proj/sub/b.txt", "b");
  dir_.WriteFile("proj/.hidden", "h");
  const CliRun first = Cli("zip " + Quoted(dir_ / "proj/"), dir_);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "Klasör Ziplendi.\n");
  EXPECT_EQ(NamesIn(dir_ / "proj.zip"), (std::vector<std::string>{"a.txt", "sub/b.txt"}));

  // Again, nothing changed: every entry is up to date (cli_rezip_test.cpp has the rest).
  const CliRun again = Cli("zip " + Quoted(dir_ / "proj"), dir_);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Klasör Ziplendi.\n");
  EXPECT_EQ(again.err, "");
}

TEST_F(CliTest, ZipOfAFileWritesNameDotExtDotZip) {
  dir_.WriteFile("d/report.txt", "top");
  dir_.WriteFile("d/sub/report.txt", "below");
  // Info-ZIP's unzip reads only the traditional cipher; AES is the default with a password.
  const CliRun run =
      Cli("zip " + Quoted(dir_ / "d/report.txt") + " --password pw --encryption zipcrypto", dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Dosya Ziplendi.\n");
  EXPECT_EQ(NamesIn(dir_ / "d/report.txt.zip"), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(test::RunCommand("unzip -tq -P pw " + Quoted(dir_ / "d/report.txt.zip")).status, 0);
}

TEST_F(CliTest, ZipRefusesWithTheWindowsTexts) {
  dir_.MakeFolder("empty");
  struct Case {
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {dir_ / "empty", "klasör boyutu büyük olduğundan, zipleme yapılamaz. \n"},
      {"/", "klasör boyutu büyük olduğundan, zipleme yapılamaz. \n"},
      {dir_ / "missing", "ziplenecek dosya yok\n"},
      {"''", "ziplenecek dosya yok\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli("zip " + (c.path == "''" ? c.path : Quoted(c.path)), dir_);
    EXPECT_EQ(run.status, 1) << c.path;
    EXPECT_EQ(run.err, c.message) << c.path;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(test::RunCommand("test -e " + Quoted(dir_ / "empty.zip")).status == 0);
}

TEST_F(CliTest, AddAndList) {
  dir_.WriteFile("src/one.txt", std::string(5000, '1'));
  dir_.WriteFile("src/sub/two.txt", "two");
  dir_.WriteFile("src/.secret", "hidden");
  const std::string archive = dir_ / "out.zip";
  CliRun run =
      Cli("add " + Quoted(archive) + " -C " + Quoted(dir_ / "src") + " -r --method stored '*.txt'",
          dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NamesIn(archive), (std::vector<std::string>{"one.txt", "sub/two.txt"}));

  run = Cli("add " + Quoted(archive) + " -C " + Quoted(dir_ / "src") + " --hidden '.secret'", dir_);
  EXPECT_EQ(run.status, 0) << run.err;

  run = Cli("list " + Quoted(archive), dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = test::Lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  // unpacked, packed, method, date and time, CRC-32, name
  EXPECT_EQ(lines[0].substr(0, 36), "        5000         5000 Stored    ");
  EXPECT_EQ(lines[0].substr(lines[0].size() - 17), " dcdf0d82 one.txt");
  EXPECT_EQ(lines[2].substr(lines[2].size() - 8), " .secret");
}

TEST_F(CliTest, CommandLineMistakesAndArchiveFailures) {
  EXPECT_EQ(Cli("", dir_).status, 2);
  EXPECT_EQ(Cli("frobnicate x", dir_).status, 2);
  EXPECT_EQ(Cli("add x.zip", dir_).status, 2);                     // no mask
  EXPECT_EQ(Cli("add x.zip --method fastest a", dir_).status, 2);  // no such method
  EXPECT_EQ(Cli("list a.zip --codepages 1254", dir_).status, 2);
  EXPECT_EQ(Cli("list a.zip --codepages 1,2", dir_).status, 2);  // not a code page here
  EXPECT_EQ(Cli("list a.zip --password p", dir_).status, 2);     // list decodes nothing
  EXPECT_EQ(Cli("extract a.zip -C out", dir_).status, 2);        // always beside the archive
  EXPECT_EQ(Cli("extract a.zip b.zip", dir_).status, 2);
  EXPECT_EQ(Cli("test a.zip '*.txt'", dir_).status, 2);
  EXPECT_EQ(Cli("x --password p", dir_).status, 2);  // no archive
  EXPECT_EQ(Cli("x a.zip -C", dir_).status, 2);      // -C without its folder

  const CliRun missing = Cli("list " + Quoted(dir_ / "missing.zip"), dir_);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kovlin-cli: File not found\n");
  dir_.WriteFile("text.zip", "no archive");
  EXPECT_EQ(Cli("list " + Quoted(dir_ / "text.zip"), dir_).err,
            "kovlin-cli: Unhandled Archive Type\n");
}

// Each option where it belongs and where it does not: a value missing at the end of the line
// is refused with the option's own text, and an option the command does not take is unknown.
TEST_F(CliTest, EveryOptionIsTakenByItsCommandsOnly) {
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"test a.zip --password", "--password needs a value"},
      {"zip src --password p --encryption",
       "--encryption takes aes128, aes192, aes256 or zipcrypto"},
      {"list a.zip --codepages", "--codepages needs a value"},
      {"add a.zip m -C", "-C needs a folder"},
      {"add a.zip m --method", "--method takes stored, deflated or best"},
      {"add a.zip m --level", "--level takes normal, maximum, fast or superfast"},
      {"add a.zip m --level slow", "--level takes normal, maximum, fast or superfast"},
      {"add a.zip m --split", "--split takes a number of bytes"},
      {"extract a.zip --threads", "--threads takes a number from 1 to 256"},
      {"add a.zip m --encryption aes256", "--encryption needs --password"},
      {"list a.zip --password p", "unknown option \"--password\" for list"},
      {"list a.zip --threads 2", "unknown option \"--threads\" for list"},
      {"extract a.zip --encryption aes256", "unknown option \"--encryption\" for extract"},
      {"test a.zip -C out", "unknown option \"-C\" for test"},
      {"x a.zip -r", "unknown option \"-r\" for x"},
      {"extract a.zip --symlinks", "unknown option \"--symlinks\" for extract"},
      {"zip src --hidden", "unknown option \"--hidden\" for zip"},
      {"x a.zip --method stored", "unknown option \"--method\" for x"},
      {"zip src --level fast", "unknown option \"--level\" for zip"},
      {"zip src --split 65536", "unknown option \"--split\" for zip"},
  };
  for (const auto& [arguments, text] : refusals) {
    const CliRun run = Cli(arguments, dir_);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_EQ(run.err.rfind("kovlin-cli: " + text + "\n", 0), 0u) << arguments << "\n" << run.err;
  }
}

// A pipe under the archive's name is refused at once by every command: opening it would wait
// for a writer (or a reader) for ever. The timeout only guards against that hang.
TEST_F(CliTest, APipeAsTheArchiveIsRefusedWithoutWaiting) {
  dir_.WriteFile("src/a.txt", "a");
  fs::create_directories(dir_ / "pipes");
  for (const char* name : {"a.zip", "a.tar", "a.tgz", "src.zip"}) {
    ASSERT_EQ(::mkfifo((dir_ / "pipes/" + name).c_str(), 0600), 0) << name;
  }
  const std::string cli = std::string("timeout 120 ") + KOVLIN_CLI + " ";
  const std::vector<std::string> commands = {
      "add " + Quoted(dir_ / "pipes/a.zip") + " -C " + Quoted(dir_ / "src") + " a.txt",
      "add " + Quoted(dir_ / "pipes/a.tar") + " -C " + Quoted(dir_ / "src") + " a.txt",
      "add " + Quoted(dir_ / "pipes/a.tgz") + " -C " + Quoted(dir_ / "src") + " a.txt",
      "list " + Quoted(dir_ / "pipes/a.zip"),
      "x " + Quoted(dir_ / "pipes/a.tar") + " -C " + Quoted(dir_ / "out"),
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const test::CommandResult run = test::RunCommand(cli + command);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("kovlin-cli: Invalid Stream"), std::string::npos) << run.output;
  }
  // The window's zip command of a folder whose archive's name is a pipe.
  fs::rename(dir_ / "pipes/src.zip", dir_ / "src.zip");
  const test::CommandResult zipped = test::RunCommand(cli + "zip " + Quoted(dir_ / "src"));
  EXPECT_EQ(zipped.status, 1) << zipped.output;
  EXPECT_NE(zipped.output.find("Invalid Stream"), std::string::npos) << zipped.output;
}

TEST_F(CliTest, ThreadsChangeNothingInTheArchive) {
  for (int i = 0; i < 12; ++i) {
    std::string text;
    for (int line = 0; line < 400 * i; ++line) text += "satır " + std::to_string(line * i) + "\n";
    dir_.WriteFile("src/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", text);
  }
  std::vector<std::string> archives;
  for (const char* threads : {"--threads 1", "--threads 2", "--threads 7", ""}) {
    const std::string archive = dir_ / ("out" + std::to_string(archives.size()) + ".zip");
    const CliRun run = Cli(
        "add " + Quoted(archive) + " " + threads + " -C " + Quoted(dir_ / "src") + " -r '*'", dir_);
    EXPECT_EQ(run.status, 0) << threads << run.err;
    archives.push_back(test::ReadFile(archive));
  }
  for (std::size_t i = 1; i < archives.size(); ++i) EXPECT_TRUE(archives[i] == archives[0]) << i;
  EXPECT_EQ(test::RunCommand("unzip -tq " + Quoted(dir_ / "out0.zip")).status, 0);

  const CliRun zip = Cli("zip " + Quoted(dir_ / "src") + " --threads 3", dir_);
  EXPECT_EQ(zip.status, 0) << zip.err;
  EXPECT_EQ(NamesIn(dir_ / "src.zip").size(), 12u);

  for (const char* wrong : {"0", "-2", "many", "3x", "257"}) {
    const CliRun refused = Cli("add x.zip --threads " + std::string(wrong) + " a", dir_);
    EXPECT_EQ(refused.status, 2) << wrong;
    EXPECT_NE(refused.err.find("--threads takes a number from 1 to 256"), std::string::npos)
        << refused.err;
  }
  EXPECT_EQ(Cli("add x.zip a --threads", dir_).status, 2);  // no value
  EXPECT_EQ(Cli("x x.zip --threads 0", dir_).status, 2);
  EXPECT_EQ(Cli("test x.zip --threads 300", dir_).status, 2);
  EXPECT_EQ(Cli("list x.zip --threads 2", dir_).status, 2);  // listing decodes nothing
}

// Everything below the folder by relative path: file contents, folders as "/".
std::map<std::string, std::string> TreeBelow(const std::string& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
    found[name] = entry.is_directory() ? "/" : test::ReadFile(entry.path().string());
  }
  return found;
}

// Large entries are decoded on a second core: what the commands print and write is the same
// as with one thread, a damaged entry among them included.
TEST_F(CliTest, ThreadsChangeNothingInExtractionAndTesting) {
  std::mt19937 random(17);
  for (int i = 0; i < 6; ++i) {
    std::string noise(300000 + 50000 * i, ' ');
    for (char& c : noise) c = static_cast<char>('a' + random() % 40);
    dir_.WriteFile("src/d" + std::to_string(i % 2) + "/big" + std::to_string(i) + ".txt", noise);
  }
  dir_.WriteFile("src/small.txt", "küçük");
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir_ / "src") + " && zip -q -r -6 ../a.zip .").status,
            0);
  // One byte in the middle of big3's data: its entry fails, the others pass.
  std::string bytes = test::ReadFile(dir_ / "a.zip");
  const std::size_t big3 = bytes.find("big3.txt");
  ASSERT_NE(big3, std::string::npos);
  bytes[big3 + 150000] = static_cast<char>(bytes[big3 + 150000] ^ 0x21);
  dir_.WriteFile("a.zip", bytes);

  const std::string archive = Quoted(dir_ / "a.zip");
  const CliRun one = Cli("test " + archive + " --threads 1", dir_);
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_NE((one.out + one.err).find("big3.txt"), std::string::npos);
  const CliRun x_one = Cli("x " + archive + " -C " + Quoted(dir_ / "one") + " --threads 1", dir_);
  const std::map<std::string, std::string> tree = TreeBelow(dir_ / "one");
  // Two folders, six files: the damaged entry leaves nothing under its name.
  EXPECT_EQ(tree.size(), 8u);
  EXPECT_EQ(tree.count("d1/big3.txt"), 0u);
  for (const char* threads : {"", " --threads 2", " --threads 8"}) {
    SCOPED_TRACE(threads);
    const CliRun many = Cli("test " + archive + threads, dir_);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    test::TempDir target;
    const CliRun x_many = Cli("x " + archive + " -C " + Quoted(target.Path()) + threads, dir_);
    EXPECT_EQ(x_many.status, x_one.status);
    EXPECT_EQ(x_many.err, x_one.err);
    EXPECT_TRUE(TreeBelow(target.Path()) == tree);
  }
}

TEST_F(CliTest, HelpAndVersionAnswerOnStandardOutput) {
  for (const std::string arguments : {"--help", "-h", "x --help", "add a.zip -r -h '*'"}) {
    SCOPED_TRACE(arguments);
    const CliRun run = Cli(arguments, dir_);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage:\n  kovlin-cli zip PATH", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
  const CliRun version = Cli("--version", dir_);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kovlin-cli 1.01\n");
  // As the value of an option, "-h" is that value.
  const CliRun password = Cli("test " + Quoted(dir_ / "missing.zip") + " --password -h", dir_);
  EXPECT_EQ(password.status, 1);
  EXPECT_EQ(password.err, "kovlin-cli: File not found\n");
  // Without a command the usage is a refusal, on standard error.
  const CliRun nothing = Cli("", dir_);
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.out, "");
  EXPECT_NE(nothing.err.find("usage:"), std::string::npos);
}

TEST_F(CliTest, XMakesANewTargetFolderWithItsParents) {
  dir_.WriteFile("src/a.txt", "a");
  const std::string archive = dir_ / "a.zip";
  ASSERT_EQ(Cli("add " + Quoted(archive) + " -C " + Quoted(dir_ / "src") + " a.txt", dir_).status,
            0);
  const CliRun run = Cli("x " + Quoted(archive) + " -C new/deeper", dir_, dir_.Path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::ReadFile(dir_ / "new/deeper/a.txt"), "a");
  // A file where the folder should be is the command's failure.
  const CliRun blocked = Cli("x " + Quoted(archive) + " -C " + Quoted(archive + "/out"), dir_);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err, "kovlin-cli: Cannot create folder " + archive + ": File exists\n");
}

TEST_F(CliTest, CodePagesDecideHowOemNamesRead) {
  KOVLIN_NEED_FIXTURES();
  // The fixture's text file is named in code page 866, without a Unicode form beside it.
  const std::string fixture = Quoted(test::FixturePath("zip/Zip.bzip2.zip"));
  const CliRun russian = Cli("list --codepages 1251,866 " + fixture, dir_);
  EXPECT_EQ(russian.status, 0) << russian.err;
  EXPECT_NE(russian.out.find(" тест.txt\n"), std::string::npos) << russian.out;
  const CliRun turkish = Cli("list --codepages 1254,857 " + fixture, dir_);
  EXPECT_EQ(turkish.out.find("тест"), std::string::npos) << turkish.out;
}

}  // namespace
}  // namespace kovlin
