#include "cli/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "platform/interruption.h"

namespace kovlin::cli {
namespace {

// The question and the answer go through /dev/tty, so that the question reaches the person
// even when standard error is redirected; through standard error and standard input when it
// cannot be opened.
class TerminalDevice {
 public:
  TerminalDevice() : owned_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (owned_ >= 0) in_ = out_ = owned_;
  }
  ~TerminalDevice() {
    if (owned_ >= 0) ::close(owned_);
  }
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  int In() const { return in_; }
  int Out() const { return out_; }

 private:
  int owned_;
  int in_ = STDIN_FILENO;
  int out_ = STDERR_FILENO;
};

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nobody to show it to; the answer is read all the same
    done += static_cast<std::size_t>(written);
  }
}

// Waits until the descriptor has something to read; false when a signal asked the program to
// stop meanwhile. The handler restarts the calls it interrupts, so the wait looks again now
// and then instead of relying on one.
bool WaitForInput(int fd) {
  constexpr int kLookAgainMilliseconds = 100;
  for (;;) {
    if (InterruptionRequested()) return false;
    pollfd wanted{fd, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, kLookAgainMilliseconds);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // read tells what there is
  }
}

std::optional<std::string> ReadLine(int fd) {
  std::string line;
  for (;;) {
    char c = 0;
    if (!WaitForInput(fd)) return std::nullopt;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// What a signal handler needs to turn the echo back on: plain globals, since a handler can
// reach nothing else. Only one question is asked at a time.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr std::size_t kEndingSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);
struct sigaction previous_actions[kEndingSignalCount];
bool handler_installed[kEndingSignalCount];
int echo_fd = -1;
struct termios echo_settings;

extern "C" void RestoreEchoAndResignal(int signal_number) {
  ::tcsetattr(echo_fd, TCSANOW, &echo_settings);
  // The signal then does what it would have done had we never caught it: usually, end the
  // process. It is delivered once this handler returns.
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    if (kEndingSignals[i] == signal_number)
      ::sigaction(signal_number, &previous_actions[i], nullptr);
  }
  ::raise(signal_number);
}

// Turns the terminal's echo off for its lifetime.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    struct termios settings;
    if (::tcgetattr(fd, &settings) != 0) return;
    echo_fd = fd;
    echo_settings = settings;
    InstallHandlers();
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    // Flushing drops what was typed ahead: it was echoed, it is not taken as the answer.
    active_ = ::tcsetattr(fd, TCSAFLUSH, &settings) == 0;
    if (!active_) RestoreHandlers();
  }
  ~EchoOff() {
    if (!active_) return;
    ::tcsetattr(echo_fd, TCSANOW, &echo_settings);
    RestoreHandlers();
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static void InstallHandlers() {
    for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
      handler_installed[i] = false;
      if (::sigaction(kEndingSignals[i], nullptr, &previous_actions[i]) != 0) continue;
      // An ignored signal stays ignored: it ends nothing, so the echo needs no rescue.
      if (previous_actions[i].sa_handler == SIG_IGN) continue;
      struct sigaction action = {};
      action.sa_handler = RestoreEchoAndResignal;
      sigemptyset(&action.sa_mask);
      handler_installed[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
    }
  }
  static void RestoreHandlers() {
    for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
      if (handler_installed[i]) ::sigaction(kEndingSignals[i], &previous_actions[i], nullptr);
      handler_installed[i] = false;
    }
  }

  bool active_ = false;
};

}  // namespace

bool TerminalAvailable() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> AskOnTerminal(const std::string& question, bool echo) {
  if (!TerminalAvailable()) return std::nullopt;
  TerminalDevice terminal;
  if (echo) {
    WriteAll(terminal.Out(), question);
    return ReadLine(terminal.In());
  }
  std::optional<std::string> answer;
  {
    // Off before the question appears, so that nothing typed in answer is ever shown.
    EchoOff quiet(terminal.In());
    WriteAll(terminal.Out(), question);
    answer = ReadLine(terminal.In());
  }
  // The line end the person typed was not echoed either.
  WriteAll(terminal.Out(), "\n");
  return answer;
}

}  // namespace kovlin::cli
