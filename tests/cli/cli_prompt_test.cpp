// The password question on a real terminal: kovlin-cli runs on a pseudo-terminal driven by a
// small Python program that answers each question once it has appeared, so nothing depends on
// timing. What the terminal showed is checked for the typed password.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "components/unzipper.h"
#include "tests/cli/cli_run.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Quoted;

// argv: MODE ANSWER PROGRAM ARGS...
// MODE "answer": types ANSWER and Enter at every question. MODE "signal": ends the program
// with SIGTERM at the first question, and reports whether the echo was off while it asked and
// on again after.
// Prints "asked=N", "status=N" (the exit status, or -SIGNAL when a signal ended it), in signal
// mode "echo-asking=0|1" and "echo-after=0|1", then "shown:" and all the terminal showed.
constexpr char kDriver[] = R"(
import os, pty, select, signal, sys, termios
mode, answer, program = sys.argv[1:4]
pid, fd = pty.fork()
if pid == 0:
    os.execv(program, [program] + sys.argv[4:])
def echo_on():
    return int(bool(termios.tcgetattr(fd)[3] & termios.ECHO))
shown, asked, report, status = b"", 0, [], None
while True:
    # A guard against a hang only: every wait ends when the program writes or exits.
    ready, _, _ = select.select([fd], [], [], 300)
    if not ready:
        os.kill(pid, signal.SIGKILL)
        report.append("hung")
        break
    try:
        data = os.read(fd, 4096)
    except OSError:
        data = b""
    if not data:
        break
    shown += data
    if shown.count(b"Password for ") > asked:
        asked += 1
        if mode == "signal":
            report.append("echo-asking=%d" % echo_on())
            os.kill(pid, signal.SIGTERM)
            status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
            report.append("echo-after=%d" % echo_on())
            pid = None
            break
        os.write(fd, answer.encode() + b"\n")
if pid is not None:
    status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
print("asked=%d" % asked)
print("status=%s" % status)
for line in report:
    print(line)
print("shown:" + shown.decode("utf-8", "replace"))
)";

struct Driven {
  std::string report;  // the lines before "shown:"
  std::string shown;
};

Driven Drive(const std::string& mode, const std::string& answer,
             const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {mode, answer, KOVLIN_CLI};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const test::CommandResult run = test::RunPython(kDriver, argv);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::size_t shown = run.output.find("shown:");
  if (shown == std::string::npos) return {run.output, ""};
  return {run.output.substr(0, shown), run.output.substr(shown + 6)};
}

// A wrong password that every item's encryption header refuses. A wrong password passes the
// one-byte header check for about one item in 256, and then no question follows for that item;
// zip's headers are random, so the password is chosen for the archive at hand.
std::string PasswordTheHeadersRefuse(const std::string& archive) {
  for (int n = 0;; ++n) {
    const std::string candidate = "wrong" + std::to_string(n);
    TAbUnZipper unzipper;
    unzipper.SetPassword(candidate);
    unzipper.SetFileName(archive);
    bool refused = true;
    for (int i = 0; i < unzipper.Count() && refused; ++i) {
      try {
        unzipper.Archive()->TestEntry(i);
        refused = false;
      } catch (const EAbZipInvalidPassword&) {
      } catch (const std::exception&) {
        refused = false;
      }
    }
    if (refused) return candidate;
  }
}

class CliPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("src/a.txt", std::string(3000, 'a'));
    dir_.WriteFile("src/b.txt", "b");
    const auto zip = test::RunCommand("cd " + Quoted(dir_ / "src") + " && zip -q -X -P " +
                                      kPassword + " " + Quoted(archive_) + " a.txt b.txt");
    ASSERT_EQ(zip.status, 0) << zip.output;
  }

  static constexpr char kPassword[] = "Gizli-42";
  test::TempDir dir_;
  const std::string archive_ = dir_ / "locked.zip";
};

TEST_F(CliPromptTest, ThePasswordIsAskedWithoutEcho) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;  // after the archive
    std::string answer;
    std::string report;
  };
  const std::vector<Case> cases = {
      // The answer becomes the password for the items that follow.
      {"no password given", {}, kPassword, "asked=1\nstatus=0\n"},
      {"a wrong one given",
       {"--password", PasswordTheHeadersRefuse(archive_)},
       kPassword,
       "asked=1\nstatus=0\n"},
      // Typing nothing gives the item up; the next item asks again.
      {"nothing typed", {}, "", "asked=2\nstatus=1\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string out = dir_.MakeFolder("out" + std::to_string(i));
    std::vector<std::string> arguments = {"x", archive_, "-C", out};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Driven driven = Drive("answer", c.answer, arguments);
    EXPECT_EQ(driven.report, c.report) << driven.shown;
    EXPECT_NE(driven.shown.find("Password for a.txt: "), std::string::npos) << driven.shown;
    EXPECT_EQ(driven.shown.find(kPassword), std::string::npos) << driven.shown;
    const auto files = test::FilesBelow(out);
    if (c.answer.empty()) {
      EXPECT_TRUE(files.empty());
      EXPECT_NE(driven.shown.find("kovlin-cli: b.txt: Cannot extract file - invalid password"),
                std::string::npos)
          << driven.shown;
    } else {
      EXPECT_EQ(files.size(), 2u);
      EXPECT_EQ(files.at("a.txt"), std::string(3000, 'a'));
    }
  }
}

// A split set behaves as the joined archive: a refused password asks again, and without anyone
// to ask each entry fails with the invalid-password message. Sets written by zip and by us.
TEST_F(CliPromptTest, ASplitSetAsksAgainAsTheJoinedArchiveDoes) {
  std::mt19937 random(26);
  std::string noise(90000, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  dir_.WriteFile("big/one.bin", noise);
  dir_.WriteFile("big/two.bin", noise.substr(1000) + "two");
  dir_.WriteFile("big/three.txt", "three");
  const std::string by_zip = dir_.MakeFolder("zip-set") + "/e.zip";
  const std::string by_us = dir_.MakeFolder("our-set") + "/e.zip";
  ASSERT_EQ(test::RunCommand("cd " + Quoted(dir_ / "big") + " && zip -q -X -s 64k -P " + kPassword +
                             " " + Quoted(by_zip) + " one.bin two.bin three.txt")
                .status,
            0);
  const test::CliRun added = test::Cli("add " + Quoted(by_us) + " --split 65536 --password " +
                                           kPassword + " -C " + Quoted(dir_ / "big") + " '*'",
                                       dir_);
  ASSERT_EQ(added.status, 0) << added.err;
  for (const std::string& set : {by_zip, by_us}) {
    SCOPED_TRACE(set);
    const std::string joined = set.substr(0, set.size() - 4) + "-joined.zip";
    ASSERT_EQ(test::RunCommand("zip -q -s 0 " + Quoted(set) + " --out " + Quoted(joined)).status,
              0);
    ASSERT_TRUE(std::filesystem::exists(set.substr(0, set.size() - 4) + ".z02"));
    const std::string wrong = PasswordTheHeadersRefuse(joined);

    const Driven driven = Drive("answer", kPassword, {"test", set, "--password", wrong});
    EXPECT_EQ(driven.report, "asked=1\nstatus=0\n") << driven.shown;

    const test::CliRun from_set = test::Cli("test " + Quoted(set) + " --password " + wrong, dir_);
    const test::CliRun from_joined =
        test::Cli("test " + Quoted(joined) + " --password " + wrong, dir_);
    EXPECT_EQ(from_set.status, 1);
    EXPECT_NE(from_set.err.find(": one.bin: Cannot extract file - invalid password\n"),
              std::string::npos)
        << from_set.err;
    EXPECT_EQ(from_set.err, from_joined.err);
  }
}

// An AES archive asks the same way: its entries refuse a wrong password by their check bytes.
TEST_F(CliPromptTest, AnAesArchiveAsksAgainAfterAWrongPassword) {
  const std::string aes = dir_ / "aes.zip";
  const auto made =
      test::RunCommand("cd " + Quoted(dir_ / "src") + " && 7zz a -tzip -bd -mem=AES256 -p" +
                       kPassword + " " + Quoted(aes) + " a.txt b.txt >/dev/null");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string out = dir_.MakeFolder("aes-out");
  const Driven driven = Drive("answer", kPassword,
                              {"x", aes, "-C", out, "--password", PasswordTheHeadersRefuse(aes)});
  EXPECT_EQ(driven.report, "asked=1\nstatus=0\n") << driven.shown;
  EXPECT_EQ(driven.shown.find(kPassword), std::string::npos) << driven.shown;
  const auto files = test::FilesBelow(out);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("a.txt"), std::string(3000, 'a'));
}

TEST_F(CliPromptTest, ASignalWhileAskingTurnsTheEchoBackOn) {
  const Driven driven = Drive("signal", "", {"test", archive_});
  EXPECT_EQ(driven.report, "asked=1\nstatus=-15\necho-asking=0\necho-after=1\n") << driven.shown;
}

}  // namespace
}  // namespace kovlin
