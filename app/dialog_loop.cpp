/*
 * A loop for one thread: any thread may post commands or set and kill timers under one lock, and
 * the wake event rouses Run. Run handles a queued command first, else a due timer tick, else
 * sleeps until the earliest timer is due or something is posted. afterMessage runs once at start
 * and after each command or tick, and ended is checked before each round.
 */
#include "app/dialog_loop.h"

#include <algorithm>
#include <limits>

namespace dlg {

CDialogLoop::CDialogLoop() : lock_(os::Env().NewLock()), wake_(os::Env().NewEvent(false)) {}
CDialogLoop::~CDialogLoop() = default;

void CDialogLoop::SetTimer(uint32_t id, uint32_t intervalMs) {
  uint64_t now = os::Env().NowMs();
  {
    os::LockGuard guard(*lock_);
    // An interval of 0 becomes 1 ms, so dueMs always advances and the fold loop below ends.
    // Setting a running id restarts its countdown from now.
    intervalMs = std::max<uint32_t>(intervalMs, 1);
    timers_[id] = Timer{intervalMs, now + intervalMs};
  }
  // Wakes a Run that is waiting on a later deadline, or on none, so it recomputes its wait.
  wake_->Set();
}

void CDialogLoop::KillTimer(uint32_t id) {
  os::LockGuard guard(*lock_);
  timers_.erase(id);
}

bool CDialogLoop::TimerRunning(uint32_t id) const {
  os::LockGuard guard(*lock_);
  return timers_.count(id) != 0;
}

void CDialogLoop::Post(std::function<void()> command) {
  {
    os::LockGuard guard(*lock_);
    commands_.push_back(std::move(command));
  }
  wake_->Set();
}

std::function<void()> CDialogLoop::TakeCommandLocked() {
  if (commands_.empty()) return nullptr;
  auto command = std::move(commands_.front());
  commands_.pop_front();
  return command;
}

// Example: interval 80, due 1000, now 1170: dueMs steps to 1080, 1160, then 1240, giving one tick.
bool CDialogLoop::TakeTickLocked(uint64_t now, uint32_t* id, uint64_t* waitMs) {
  auto next = std::min_element(timers_.begin(), timers_.end(),
                               [](const auto& a, const auto& b) { return a.second.dueMs < b.second.dueMs; });
  if (next == timers_.end()) {
    *waitMs = os::kInfinite;
    return false;
  }
  Timer& timer = next->second;
  if (timer.dueMs > now) {
    *waitMs = timer.dueMs - now;
    return false;
  }
  *id = next->first;
  // Like the window timer: expiries missed while the thread was busy fold
  // into this one tick; the next comes at the timer's next expiry.
  do {
    timer.dueMs += timer.intervalMs;
  } while (timer.dueMs <= now);
  return true;
}

void CDialogLoop::Run(const Handlers& handlers) {
  auto& env = os::Env();
  if (handlers.afterMessage) handlers.afterMessage();
  while (!handlers.ended()) {
    std::function<void()> command;
    uint32_t tick = 0;
    bool ticked = false;
    uint64_t waitMs = os::kInfinite;
    {
      os::LockGuard guard(*lock_);
      // Commands always go before ticks, so a steady stream of posts delays the timers.
      command = TakeCommandLocked();
      if (!command) ticked = TakeTickLocked(env.NowMs(), &tick, &waitMs);
    }
    if (command) {
      command();
    } else if (ticked) {
      handlers.onTimer(tick);
    } else {
      // Wait takes 32-bit milliseconds, so a longer wait is capped; the loop then recomputes it.
      uint64_t capped = std::min<uint64_t>(waitMs, std::numeric_limits<uint32_t>::max());
      wake_->Wait(static_cast<uint32_t>(capped));
      continue;
    }
    if (handlers.afterMessage) handlers.afterMessage();
  }
}

}  // namespace dlg
