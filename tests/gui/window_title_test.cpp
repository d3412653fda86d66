// The window's title as the window system holds it: the real program on a real X server
// (Xvfb), read back by xdotool from the window's properties, where the toolkit's own additions
// to a title would show. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace kovlin {
namespace {

constexpr const char* kCaption = "MERDOVA KOVLIN v1.01 - Beta  ( ÜCRETSİZ )";
// Only a guard against a program that never shows its window: a shown window is found at once.
constexpr const char* kLongestWait = "120";

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A child process that is ended (SIGTERM) and reaped when the object goes.
class Child {
 public:
  // Starts the program with the arguments and this environment plus the given variables,
  // with the file actions (descriptors, folder) applied in the child.
  Child(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
        const posix_spawn_file_actions_t* actions) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
      environment.emplace_back(*variable);
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    if (::posix_spawn(&pid_, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }

 private:
  static std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
  }

  pid_t pid_ = -1;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Standard output of a shell command line, and its exit status.
std::string Output(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[512];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  const int result = ::pclose(pipe);
  status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

TEST(WindowTitle, TheWindowSystemShowsExactlyTheCaption) {
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_FALSE(FindProgram("xdotool").empty()) << "xdotool is missing (scripts/setup installs it)";

  // Xvfb picks a free display and writes its number to the pipe once it accepts clients, so
  // nothing here waits on a clock.
  int display_pipe[2];
  ASSERT_EQ(::pipe(display_pipe), 0);
  FileActions server_actions;
  // The read end goes first: it may be descriptor 3 itself.
  posix_spawn_file_actions_addclose(server_actions.get(), display_pipe[0]);
  posix_spawn_file_actions_adddup2(server_actions.get(), display_pipe[1], 3);
  const Child server({xvfb, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                     {}, server_actions.get());
  ::close(display_pipe[1]);
  ASSERT_GT(server.Pid(), 0);
  std::string number;
  char c = 0;
  while (::read(display_pipe[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(display_pipe[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string display = ":" + number;

  // The window starts in its current folder: one of the test's own.
  const test::TempDir folder;
  FileActions window_actions;
  posix_spawn_file_actions_addchdir_np(window_actions.get(), folder.Path().c_str());
  const Child window({KOVLIN_WINDOW_PROGRAM},
                     {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "LC_ALL=C.UTF-8"},
                     window_actions.get());
  ASSERT_GT(window.Pid(), 0);

  int status = 0;
  const std::string found =
      Output("DISPLAY=" + display + " timeout " + kLongestWait +
                 " xdotool search --sync --onlyvisible --pid " + std::to_string(window.Pid()),
             status);
  ASSERT_EQ(status, 0) << "the window never showed";
  const std::string id = found.substr(0, found.find('\n'));
  const std::string title =
      Output("DISPLAY=" + display + " LC_ALL=C.UTF-8 xdotool getwindowname " + id, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(title, std::string(kCaption) + "\n");
}

}  // namespace
}  // namespace kovlin
