#include "views/terminal/tty.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace terminal {

namespace {

// Alternate screen, no cursor, no line wrap at the right edge.
constexpr char kTakeOver[] = "\033[?1049h\033[?25l\033[?7l\033[2J";
constexpr int kMaxInheritedFd = 1024;
// Back to the normal screen with a cursor and the normal colours.
constexpr char kGiveBack[] = "\033[0m\033[?7h\033[?25h\033[?1049l";

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Runs in the forked watcher: only async-signal-safe calls from here on.
[[noreturn]] void Watch(int pipeIn, int in, int out, const termios& saved) {
  // Ctrl-C and Ctrl-Z reach the whole foreground group; the watcher must
  // outlive the program to repair the terminal after it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, nullptr);
  sigaction(SIGQUIT, &ignore, nullptr);
  sigaction(SIGTSTP, &ignore, nullptr);
  // Nothing else of the program stays open in the watcher.
  for (int fd = 0; fd < kMaxInheritedFd; ++fd) {
    if (fd != pipeIn && fd != in && fd != out) ::close(fd);
  }
  char byte = 0;
  for (;;) {
    ssize_t n = ::read(pipeIn, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file: the program has ended
  }
  termios now{};
  // The program gave the terminal back itself when it ended normally.
  if (tcgetattr(in, &now) == 0 && (now.c_lflag & ICANON) == 0) {
    tcsetattr(in, TCSANOW, &saved);
    WriteAll(out, kGiveBack, sizeof kGiveBack - 1);
  }
  _exit(0);
}

}  // namespace

std::unique_ptr<Tty> Tty::Open(int in, int out) {
  if (!isatty(in) || !isatty(out)) return nullptr;
  termios saved{};
  if (tcgetattr(in, &saved) != 0) return nullptr;
  termios raw = saved;
  // Keys one by one, no echo; Ctrl-C still interrupts the program.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in, TCSANOW, &raw) != 0) return nullptr;
  std::unique_ptr<Tty> tty(new Tty(in, out, saved));
  tty->StartWatcher();
  tty->Write(kTakeOver);
  return tty;
}

Tty::Tty(int in, int out, const termios& saved) : in_(in), out_(out), saved_(saved) {}

Tty::~Tty() {
  Write(kGiveBack);
  tcsetattr(in_, TCSANOW, &saved_);
  StopWatcher();
}

void Tty::StartWatcher() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[1]);
    Watch(fds[0], in_, out_, saved_);
  }
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    return;
  }
  watcher_ = pid;
  watcherPipe_ = fds[1];
}

void Tty::StopWatcher() {
  if (watcherPipe_ >= 0) ::close(watcherPipe_);
  watcherPipe_ = -1;
  if (watcher_ > 0) {
    while (waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  watcher_ = -1;
}

void Tty::Write(std::string_view bytes) { WriteAll(out_, bytes.data(), bytes.size()); }

std::pair<int, int> Tty::Size() const {
  winsize size{};
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) return {size.ws_col, size.ws_row};
  return {80, 24};
}

}  // namespace terminal
