// The simulated PC's clock, and the locks, events and threads that the clock
// can see.
//
// Virtual mode ("paused time with auto-advance"): time stands still while any
// thread of the tool can run; when every registered thread is blocked
// (sleeping, waiting for a lock, an event or a thread) and none of them can go
// on, the clock jumps to the earliest wake-up time. Protocol pauses of minutes
// therefore cost microseconds, and results never depend on how the host
// schedules threads.
//
// Real-time mode: the clock follows the host's clock, optionally faster
// (speed 10 = ten virtual seconds per real second), for a person watching.
//
// All state lives under one mutex; every change that can let a waiter go on is
// made under it and wakes the waiters, which re-check their condition.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "os/os.h"

namespace os::sim {

class Scheduler : public std::enable_shared_from_this<Scheduler> {
 public:
  // speed 0 selects virtual time; any other value real time at that speed.
  explicit Scheduler(double speed = 0);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  bool Virtual() const { return speed_.load() == 0; }
  double Speed() const { return speed_.load(); }
  // Changes the pace while the tool runs (a view does so once it knows a
  // person is watching); the clock goes on from where it is, and waiting
  // threads re-time their waits.
  void SetSpeed(double speed);
  uint64_t Now();
  void Sleep(uint32_t ms);

  std::unique_ptr<Lock> NewLock();
  std::unique_ptr<Event> NewEvent(bool manualReset);
  std::unique_ptr<Thread> StartThread(std::function<void()> body);

  // Blocks the calling thread until `ready` answers true or timeoutMs passes;
  // answers whether `ready` became true. `ready` runs under the scheduler's
  // mutex; whoever changes what it reads must do so inside Mutate().
  bool WaitFor(const std::function<bool()>& ready, uint32_t timeoutMs);
  // Runs `change` under the scheduler's mutex and wakes every waiter.
  void Mutate(const std::function<void()>& change);

  // Number of tool threads currently able to run (for tests).
  int RunningThreads();

 private:
  struct Waiter {
    const std::function<bool()>* ready;
    uint64_t deadline;  // kNever when none
  };
  static constexpr uint64_t kNever = UINT64_MAX;

  friend class SimLock;
  friend class SimEvent;
  friend class SimThread;

  uint64_t NowLocked() const;
  // Blocks with the mutex held in `lock`; answers whether `ready` became true.
  bool BlockLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, uint64_t deadline);
  void AdvanceIfAllBlockedLocked();
  void ThreadEndedLocked();

  std::atomic<double> speed_;  // changed only under mutex_
  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<Waiter*> waiters_;
  int running_ = 1;  // the thread that made the machine counts as a tool thread
  uint64_t virtualNow_ = 0;
  std::chrono::steady_clock::time_point realStart_;
  uint64_t realBase_ = 0;  // the clock's reading at realStart_
};

}  // namespace os::sim
