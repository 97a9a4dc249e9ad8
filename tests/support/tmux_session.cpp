/*
 * Runs a program in a detached tmux session on a server of its own, presses keys in it and polls
 * its screen. It also turns screens captured with colour escapes into characters and colours per
 * cell. Each TmuxSession owns a server name that Screen, Press and the destructor all pass with
 * -L, so sessions never share a server.
 */
#include "tests/support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

// Collects the command's whole standard output up to end of file. The result is empty when popen
// fails.
std::string RunAndRead(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

// The numbers of one "ESC [ ... m" sequence.
std::vector<int> Parameters(const std::string& body) {
  // Digits build up a number, and ';' or ':' closes it; an empty field counts as 0. For example,
  // "38;2;250;0;0" gives {38,2,250,0,0}, "1;;2" gives {1,0,2}, and an empty body gives {0}, which
  // reads as a reset.
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';' || c == ':') {
      numbers.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  numbers.push_back(any ? value : 0);
  return numbers;
}

}  // namespace

bool TmuxSession::Available() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

// Each single quote closes the quoted run, adds an escaped quote and opens a new run. For example,
// it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TmuxSession::TmuxSession(const std::string& command, int columns, int rows) {
  static std::atomic<int> sessions{0};
  server_ = "tlx-view-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
  // The pane stays after the program so its last lines can be read.
  std::string held = command + "; code=$?; echo; echo TLX-EXIT=$code; sleep 3600";
  std::string line = "new-session -d -s view -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                     ShellQuote(held);
  // -f /dev/null keeps any user tmux configuration out. Started reports whether tmux accepted the
  // new session.
  started_ = std::system(("tmux -L " + server_ + " -f /dev/null " + line + " > /dev/null 2>&1").c_str()) == 0;
}

TmuxSession::~TmuxSession() { Tmux("kill-server"); }

std::string TmuxSession::Tmux(const std::string& arguments) {
  return RunAndRead("tmux -L " + server_ + " " + arguments + " 2>/dev/null");
}

std::string TmuxSession::Screen(bool colours) {
  // -p prints the pane to standard output, and -e keeps the colour sequences that ScreenCells and
  // ForegroundAt read.
  return Tmux(std::string("capture-pane -p") + (colours ? " -e" : "") + " -t view");
}

void TmuxSession::Press(const std::string& key) { Tmux("send-keys -t view " + key); }

bool TmuxSession::WaitFor(const std::function<bool(const std::string&)>& ready, bool colours,
                          std::chrono::seconds limit) {
  // The screen is read before the deadline is checked, so even a zero limit looks once. last_
  // keeps the final screen for LastScreen.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    last_ = Screen(colours);
    if (ready(last_)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::vector<std::vector<ScreenCell>> ScreenCells(const std::string& screen) {
  std::vector<std::vector<ScreenCell>> lines(1);
  std::optional<uint32_t> fg, bg;
  for (size_t i = 0; i < screen.size();) {
    const unsigned char c = static_cast<unsigned char>(screen[i]);
    if (c == '\033' && i + 1 < screen.size() && screen[i + 1] == '[') {
      // A control sequence ends at the first of these final letters. Only sequences ending in m
      // change colours; the others are skipped whole, and an unterminated one ends the parsing.
      size_t end = screen.find_first_of("ABCDEFGHJKSTfhlm", i + 2);
      if (end == std::string::npos) break;
      if (screen[end] == 'm') {
        std::vector<int> p = Parameters(screen.substr(i + 2, end - i - 2));
        for (size_t k = 0; k < p.size(); ++k) {
          // 0 resets both colours, while 39 and 49 reset one each. A direct colour 38;2;r;g;b or
          // 48;2;r;g;b needs all three parts and is packed as 0x00BBGGRR; for example,
          // 38;2;250;0;0 gives 0x000000FA.
          if (p[k] == 0) {
            fg.reset();
            bg.reset();
          } else if (p[k] == 39) {
            fg.reset();
          } else if (p[k] == 49) {
            bg.reset();
          } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            (p[k] == 38 ? fg : bg) = static_cast<uint32_t>(p[k + 2] | (p[k + 3] << 8) | (p[k + 4] << 16));
            k += 4;
          } else if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            // A palette colour 38;5;n or 48;5;n is stepped over and leaves the current colour
            // unchanged.
            k += 2;
          }
        }
      }
      i = end + 1;
    } else if (c == '\n') {
      lines.emplace_back();
      ++i;
    } else {
      // One character: its UTF-8 continuation bytes belong to it.
      size_t next = i + 1;
      while (next < screen.size() && (static_cast<unsigned char>(screen[next]) & 0xC0) == 0x80) ++next;
      // Each cell takes the colours in effect when it is reached. A screen that ends in a newline
      // has an empty last line.
      lines.back().push_back(ScreenCell{screen.substr(i, next - i), fg, bg});
      i = next;
    }
  }
  return lines;
}

std::optional<uint32_t> ForegroundAt(const std::string& screen, const std::string& text) {
  size_t at = screen.find(text);
  if (at == std::string::npos) return std::nullopt;
  std::optional<uint32_t> colour;
  // Only the first occurrence of the text counts. Every colour sequence before it is replayed in
  // order, and a sequence that is not an m sequence, or that runs past the text, is ignored.
  for (size_t i = screen.find("\033[", 0); i != std::string::npos && i < at; i = screen.find("\033[", i + 2)) {
    size_t end = screen.find_first_of("ABCDEFGHJKSTfhlm", i + 2);
    if (end == std::string::npos || end > at || screen[end] != 'm') continue;
    std::vector<int> p = Parameters(screen.substr(i + 2, end - i - 2));
    for (size_t k = 0; k < p.size(); ++k) {
      if (p[k] == 0 || p[k] == 39) {
        colour.reset();
      } else if (p[k] == 38 && k + 4 < p.size() && p[k + 1] == 2) {
        colour = static_cast<uint32_t>(p[k + 2] | (p[k + 3] << 8) | (p[k + 4] << 16));
        k += 4;
      } else if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
        k += 2;  // a palette colour: not one of the dialog's
      } else if (p[k] == 48 && k + 4 < p.size() && p[k + 1] == 2) {
        // Direct background colours are stepped over, so their parts are not read as codes.
        k += 4;
      }
    }
  }
  return colour;
}

}  // namespace testsupport
