// A program run in a terminal of its own, as a person would use it: a
// detached tmux session on a private tmux server, driven with key presses and
// read back with its colours. Tests wait for what the screen shows, never for
// a fixed time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class TmuxSession {
 public:
  // True when a tmux program can be run.
  static bool Available();

  // Runs the shell command line `command` in a new session of the given size.
  TmuxSession(const std::string& command, int columns = 100, int rows = 30);
  ~TmuxSession();  // ends the session and its server
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool Started() const { return started_; }
  // The visible screen; with `colours`, with the escape sequences of its colours.
  std::string Screen(bool colours = false);
  // Presses a key by its tmux name ("Enter", "Escape", "q").
  void Press(const std::string& key);
  // Looks at the screen until `ready` accepts it; false when `limit` passes.
  bool WaitFor(const std::function<bool(const std::string&)>& ready, bool colours = false,
               std::chrono::seconds limit = std::chrono::seconds(90));
  // The screen the last WaitFor looked at, for failure messages.
  const std::string& LastScreen() const { return last_; }

 private:
  std::string Tmux(const std::string& arguments);
  std::string server_;
  bool started_ = false;
  std::string last_;
};

// One character cell of a screen captured with colours: its character
// (UTF-8) and the colours (0x00BBGGRR) in effect there; nullopt stands for
// the terminal's own colour.
struct ScreenCell {
  std::string text;
  std::optional<uint32_t> foreground;
  std::optional<uint32_t> background;
};

// The cells of every line of a screen captured with colours.
std::vector<std::vector<ScreenCell>> ScreenCells(const std::string& screen);

// Single-quoted for the shell.
std::string ShellQuote(const std::string& text);

// The foreground colour (0x00BBGGRR) in effect where `text` first appears on
// a screen captured with colours; nullopt when the text is not there or has
// the terminal's own colour.
std::optional<uint32_t> ForegroundAt(const std::string& screen, const std::string& text);

}  // namespace testsupport
