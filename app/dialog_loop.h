// The dialog thread's message loop: it delivers window-timer ticks and
// commands posted from other threads (a view's key presses, for example) one
// at a time on the thread that runs it, and ends when the dialog ends. All
// waiting goes through os::Env(), so the virtual clock sees an idle dialog
// thread and jumps to its next tick.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "os/os.h"

namespace dlg {

class CDialogLoop {
 public:
  CDialogLoop();
  ~CDialogLoop();
  CDialogLoop(const CDialogLoop&) = delete;
  CDialogLoop& operator=(const CDialogLoop&) = delete;

  // Window timers: the first tick comes one interval after SetTimer; ticks
  // missed while a handler ran are not delivered twice. Any thread.
  void SetTimer(uint32_t id, uint32_t intervalMs);
  void KillTimer(uint32_t id);
  bool TimerRunning(uint32_t id) const;

  // Queues a command for the dialog thread. Any thread.
  void Post(std::function<void()> command);

  struct Handlers {
    std::function<bool()> ended;            // true once the dialog has ended
    std::function<void(uint32_t)> onTimer;  // one tick of a timer
    std::function<void()> afterMessage;     // after each message, and once before the first
  };
  // Delivers messages on the calling thread until `ended` answers true;
  // commands go before timer ticks.
  void Run(const Handlers& handlers);

 private:
  struct Timer {
    uint32_t intervalMs;
    uint64_t dueMs;
  };
  // Takes the next message, or answers how long to wait for one.
  std::function<void()> TakeCommandLocked();
  bool TakeTickLocked(uint64_t now, uint32_t* id, uint64_t* waitMs);

  std::unique_ptr<os::Lock> lock_;
  std::unique_ptr<os::Event> wake_;  // auto-reset: something was posted or a timer changed
  std::deque<std::function<void()>> commands_;
  std::map<uint32_t, Timer> timers_;
};

}  // namespace dlg
