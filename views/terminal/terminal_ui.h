// The program's terminal session on Linux: message boxes drawn in the
// terminal and answered with keys (installed as the simulated PC's message
// box presenter from the start, so a box of the command line is seen too),
// and the dialog view that draws the update dialog behind them. Exists only
// when standard input and output are both terminals; without one, nobody can
// answer, and the program takes the end of input as OK.
//
// Threads: boxes come from any tool thread, the dialog view runs on the
// dialog thread, keys arrive on the key reader's host thread, which only
// queues them here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_view.h"
#include "os/sim/machine.h"
#include "views/terminal/box_painter.h"
#include "views/terminal/key_reader.h"
#include "views/terminal/keys.h"
#include "views/terminal/screen.h"
#include "views/terminal/tty.h"

namespace terminal {

class TerminalUi {
 public:
  // nullptr unless `in` and `out` are terminals.
  static std::unique_ptr<TerminalUi> Create(std::shared_ptr<os::sim::SimMachine> machine, int in = 0, int out = 1);
  ~TerminalUi();
  TerminalUi(const TerminalUi&) = delete;
  TerminalUi& operator=(const TerminalUi&) = delete;

  // Window mode gets the terminal dialog view; "/SILENT" and "/DOS" none.
  // `clockSpeed`: the clock's pace while the view is shown (0: virtual time).
  dlg::DialogViewFactory ViewFactory(double clockSpeed);

  // ---- for the dialog view
  // Takes the terminal over (once); false when that is impossible.
  bool Open();
  // Gives the terminal back.
  void Release();
  // What is drawn behind the boxes. `tick` runs before every look at
  // `revision`, `paint` when a new frame is needed; all under the draw lock.
  struct Background {
    std::function<void()> tick;
    std::function<uint64_t()> revision;
    std::function<void(Screen&)> paint;
  };
  void SetBackground(Background background);
  // Keys pressed while no box was open, oldest first.
  std::vector<Key> TakeDialogKeys();
  bool InputEnded();
  // Paints a new frame when anything changed (always when `force`).
  void Redraw(bool force);

  // The message box presenter: draws the box and waits for its key.
  int Present(const std::wstring& text, const std::wstring& caption, uint32_t style);

 private:
  TerminalUi(std::shared_ptr<os::sim::SimMachine> machine, int in, int out);
  void OnKeys(const std::vector<Key>& keys);
  void OnInputEnd();

  std::shared_ptr<os::sim::SimMachine> machine_;
  const int in_;
  const int out_;

  std::mutex presentMutex_;  // one box at a time

  std::mutex drawMutex_;  // the terminal, the background and the last frame
  std::unique_ptr<Tty> tty_;
  std::unique_ptr<KeyReader> reader_;
  Background background_;
  struct Frame {
    uint64_t revision = 0;
    uint64_t box = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Frame&) const = default;
  };
  std::optional<Frame> shown_;

  std::mutex inputMutex_;  // keys, the end of input and the open box
  std::condition_variable inputChanged_;
  std::deque<Key> keys_;
  bool inputEnded_ = false;
  std::optional<BoxContent> box_;
  uint64_t boxGeneration_ = 0;
};

}  // namespace terminal
