/*
 * Every blocking call (Sleep, WaitFor, SimLock::Enter, SimEvent::Wait and SimThread::Join) goes
 * through BlockLocked. BlockLocked puts a Waiter on waiters_, takes the thread out of running_,
 * and waits on the single condition variable wake_ until its predicate holds or its deadline
 * passes. When running_ drops to zero in virtual mode, AdvanceIfAllBlockedLocked moves virtualNow_
 * to the earliest deadline, or aborts if no waiter has one. SimLock, SimEvent and SimThread keep
 * their state under the scheduler's mutex_ and each holds a shared_ptr to it. The Scheduler must
 * therefore already be owned by a shared_ptr when NewLock, NewEvent or StartThread call
 * shared_from_this.
 */
#include "os/sim/scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace os::sim {

// A negative speed is clamped to 0, which selects virtual time.
Scheduler::Scheduler(double speed) : speed_(speed < 0 ? 0 : speed), realStart_(std::chrono::steady_clock::now()) {}

Scheduler::~Scheduler() = default;

// In real mode, host time since realStart_ is scaled by speed_, truncated to whole milliseconds
// and added to realBase_. For example, base 1000 plus 0.5 real seconds at speed 10 reads 1000 +
// 5000 = 6000.
uint64_t Scheduler::NowLocked() const {
  if (Virtual()) return virtualNow_;
  auto real = std::chrono::steady_clock::now() - realStart_;
  double ms = std::chrono::duration<double, std::milli>(real).count() * speed_.load();
  return realBase_ + static_cast<uint64_t>(ms);
}

void Scheduler::SetSpeed(double speed) {
  std::lock_guard lock(mutex_);
  // The clock is read at the old speed first. Both virtualNow_ and realBase_ are set to that
  // reading and realStart_ restarts, so the reading carries on unbroken whichever mode the new
  // speed selects.
  uint64_t now = NowLocked();
  speed_ = speed < 0 ? 0 : speed;
  virtualNow_ = now;
  realBase_ = now;
  realStart_ = std::chrono::steady_clock::now();
  // Waiters wake so that real-time waits recompute their timeouts. Switching into virtual mode
  // while every thread is blocked advances the clock at once.
  wake_.notify_all();
  AdvanceIfAllBlockedLocked();
}

uint64_t Scheduler::Now() {
  std::lock_guard lock(mutex_);
  return NowLocked();
}

int Scheduler::RunningThreads() {
  std::lock_guard lock(mutex_);
  return running_;
}

// Acts only in virtual mode with no running thread. If any waiter's predicate already holds or its
// deadline has passed, that waiter will run once woken, so the clock stays put.
void Scheduler::AdvanceIfAllBlockedLocked() {
  if (!Virtual() || running_ > 0) return;
  uint64_t next = kNever;
  for (const Waiter* w : waiters_) {
    if ((w->ready && (*w->ready)()) || w->deadline <= virtualNow_) return;  // someone can go on
    next = std::min(next, w->deadline);
  }
  if (next == kNever) {
    // Every thread of the tool waits for something no thread will ever do.
    std::fputs("simulated PC: every thread is blocked for ever (deadlock)\n", stderr);
    std::abort();
  }
  // Only the earliest deadline is taken. Waiters with later deadlines wake, find nothing has
  // changed, and block again.
  virtualNow_ = next;
  wake_.notify_all();
}

bool Scheduler::BlockLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                            uint64_t deadline) {
  // The Waiter lives in this stack frame. The std::list iterator stays valid while other waiters
  // are erased, and this entry is removed before the function returns.
  Waiter self{ready ? &ready : nullptr, deadline};
  auto isReady = [&] { return self.ready && (*self.ready)(); };
  // A predicate that is already true returns without touching running_ or waiters_, so it can
  // never trigger a clock jump.
  if (isReady()) return true;
  waiters_.push_back(&self);
  auto it = std::prev(waiters_.end());
  // The thread must count as blocked before the advance check, or a sole thread could never let
  // the clock move.
  --running_;
  AdvanceIfAllBlockedLocked();
  bool result = false;
  for (;;) {
    if (isReady()) { result = true; break; }
    uint64_t now = NowLocked();
    if (deadline != kNever && now >= deadline) break;
    // Virtual time moves only through AdvanceIfAllBlockedLocked, which notifies, so an untimed
    // wait is enough. In real mode the wait lasts the remaining virtual milliseconds divided by
    // speed, plus 50 µs so the wake falls after the deadline. For example, 100 ms left at speed 10
    // waits 10.05 ms.
    if (Virtual() || deadline == kNever) {
      wake_.wait(lock);
    } else {
      auto realWait = std::chrono::duration<double, std::milli>(static_cast<double>(deadline - now) / speed_.load());
      wake_.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(realWait) +
                               std::chrono::microseconds(50));
    }
  }
  waiters_.erase(it);
  ++running_;
  return result;
}

bool Scheduler::WaitFor(const std::function<bool()>& ready, uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  // A timeout of 0 gives a deadline of now, so the predicate is checked and the call returns false
  // without sleeping.
  uint64_t deadline = timeoutMs == kInfinite ? kNever : NowLocked() + timeoutMs;
  return BlockLocked(lock, ready, deadline);
}

void Scheduler::Mutate(const std::function<void()>& change) {
  std::lock_guard lock(mutex_);
  change();
  wake_.notify_all();
}

void Scheduler::Sleep(uint32_t ms) {
  std::unique_lock lock(mutex_);
  // Sleep(0) returns at once and neither yields nor advances the clock.
  if (ms == 0) return;
  uint64_t deadline = ms == kInfinite ? kNever : NowLocked() + ms;
  // With no predicate only the deadline ends the wait. Sleep(kInfinite) has no deadline, so the
  // deadlock check counts it as never waking.
  BlockLocked(lock, nullptr, deadline);
}

void Scheduler::ThreadEndedLocked() {
  // This undoes the increment made in SimThread's constructor. The finished thread leaves running_
  // for good, which may let the clock advance.
  --running_;
  wake_.notify_all();
  AdvanceIfAllBlockedLocked();
}

// ---------------------------------------------------------------- lock
// A critical section: re-entrant for its owner, as on Windows.
class SimLock final : public Lock {
 public:
  explicit SimLock(std::shared_ptr<Scheduler> s) : s_(std::move(s)) {}
  void Enter() override {
    std::unique_lock lock(s_->mutex_);
    auto me = std::this_thread::get_id();
    // The owner re-entering only deepens the count. Any other thread blocks until depth_ is 0 and
    // takes ownership before it releases the mutex, so no third thread can slip in between.
    if (depth_ > 0 && owner_ == me) { ++depth_; return; }
    std::function<bool()> free = [this] { return depth_ == 0; };
    s_->BlockLocked(lock, free, Scheduler::kNever);
    owner_ = me;
    depth_ = 1;
  }
  void Leave() override {
    std::lock_guard lock(s_->mutex_);
    // Waiters are woken only when the outermost Leave brings depth_ to zero.
    if (depth_ > 0 && --depth_ == 0) {
      owner_ = {};
      s_->wake_.notify_all();
    }
  }

 private:
  std::shared_ptr<Scheduler> s_;
  std::thread::id owner_;
  int depth_ = 0;
};

std::unique_ptr<Lock> Scheduler::NewLock() { return std::make_unique<SimLock>(shared_from_this()); }

// ---------------------------------------------------------------- event
class SimEvent final : public Event {
 public:
  SimEvent(std::shared_ptr<Scheduler> s, bool manualReset) : s_(std::move(s)), manual_(manualReset) {}
  void Set() override {
    std::lock_guard lock(s_->mutex_);
    signalled_ = true;
    s_->wake_.notify_all();
  }
  void Reset() override {
    std::lock_guard lock(s_->mutex_);
    // Reset needs no notify, since clearing the flag cannot let any waiter go on.
    signalled_ = false;
  }
  bool Wait(uint32_t timeoutMs) override {
    std::unique_lock lock(s_->mutex_);
    uint64_t deadline = timeoutMs == kInfinite ? Scheduler::kNever : s_->NowLocked() + timeoutMs;
    std::function<bool()> set = [this] { return signalled_; };
    if (!s_->BlockLocked(lock, set, deadline)) return false;
    // An auto-reset event is consumed by the first woken waiter to retake the mutex. The others
    // re-check, see false and keep waiting, so one Set releases one waiter.
    if (!manual_) signalled_ = false;
    return true;
  }

 private:
  std::shared_ptr<Scheduler> s_;
  bool manual_;
  bool signalled_ = false;
};

std::unique_ptr<Event> Scheduler::NewEvent(bool manualReset) {
  return std::make_unique<SimEvent>(shared_from_this(), manualReset);
}

// ---------------------------------------------------------------- thread
class SimThread final : public Thread {
 public:
  SimThread(std::shared_ptr<Scheduler> s, std::function<void()> body) : s_(std::move(s)) {
    {
      // Counted as running before it exists, so the clock cannot jump while
      // the new thread is still being created.
      std::lock_guard lock(s_->mutex_);
      ++s_->running_;
    }
    thread_ = std::thread([this, body = std::move(body)] {
      try {
        body();
      } catch (const ProcessExit&) {
        // The process ended from this thread while a test traps process ends.
      }
      // finished_ and the running_ decrement change together under the mutex, so a Join predicate
      // never sees a finished thread that still counts as running.
      std::lock_guard lock(s_->mutex_);
      finished_ = true;
      s_->ThreadEndedLocked();
    });
  }
  ~SimThread() override {
    // The destructor waits for the body to finish before joining, so the thread's lambda never
    // uses `this` after destruction.
    Join(kInfinite);
    if (thread_.joinable()) thread_.join();
  }
  bool Join(uint32_t timeoutMs) override {
    // Joining goes through WaitFor, so a joining thread counts as blocked for the virtual clock.
    std::function<bool()> done = [this] { return finished_; };
    return s_->WaitFor(done, timeoutMs);
  }
  bool Finished() const override {
    std::lock_guard lock(s_->mutex_);
    return finished_;
  }

 private:
  std::shared_ptr<Scheduler> s_;
  bool finished_ = false;
  std::thread thread_;
};

std::unique_ptr<Thread> Scheduler::StartThread(std::function<void()> body) {
  return std::make_unique<SimThread>(shared_from_this(), std::move(body));
}

}  // namespace os::sim
