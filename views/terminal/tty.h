// The terminal the program runs in, taken over for drawing: keys arrive one
// at a time without echo, drawing goes to the alternate screen with the cursor
// hidden. The terminal is given back when the object goes, and also when the
// process ends without that (a signal, a crash): a small watcher process
// waits for this one to end and then puts the terminal's settings back.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <string_view>
#include <utility>

namespace terminal {

class Tty {
 public:
  // nullptr unless both `in` and `out` are terminals.
  static std::unique_ptr<Tty> Open(int in, int out);
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  int In() const { return in_; }
  void Write(std::string_view bytes);
  // Columns and rows (80 × 24 when the terminal does not tell).
  std::pair<int, int> Size() const;

 private:
  Tty(int in, int out, const termios& saved);
  void StartWatcher();
  void StopWatcher();

  const int in_;
  const int out_;
  const termios saved_;
  int watcherPipe_ = -1;  // write end; the watcher sees end of file when this process ends
  pid_t watcher_ = -1;
};

}  // namespace terminal
