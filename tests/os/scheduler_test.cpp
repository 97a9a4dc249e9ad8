/*
 * Exercises the Scheduler's virtual clock, which starts at 0 and advances only when every thread
 * it runs is blocked, then jumps straight to the earliest deadline. Sleeps, timed joins, its
 * events and its reentrant lock all count as blocking. Constructed with a speed instead, the clock
 * runs in real time scaled by that speed.
 */
#include "os/sim/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace os::sim {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, WorkerSizedWaitTakesNoRealTime) {
  auto clock = std::make_shared<Scheduler>();
  auto realStart = std::chrono::steady_clock::now();
  clock->Sleep(260'000);
  EXPECT_EQ(clock->Now(), 260'000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);
}

TEST(VirtualClock, ThreadsSleepingInParallelWakeInDeadlineOrder) {
  auto clock = std::make_shared<Scheduler>();
  auto order = clock->NewLock();
  std::vector<int> woke;
  std::vector<std::unique_ptr<Thread>> threads;
  // Threads start in the order 3, 1, 2, yet must wake by deadline.
  for (int i : {3, 1, 2}) {
    threads.push_back(clock->StartThread([&, i] {
      clock->Sleep(i * 1000);
      // The clock's own lock, so a thread waiting here still counts as blocked.
      LockGuard guard(*order);
      woke.push_back(i);
    }));
  }
  for (auto& t : threads) EXPECT_TRUE(t->Join(kInfinite));
  EXPECT_EQ(woke, (std::vector<int>{1, 2, 3}));
  // The clock stops at the last deadline, 3000.
  EXPECT_EQ(clock->Now(), 3000u);
}

TEST(VirtualClock, BusyThreadHoldsTheClock) {
  auto clock = std::make_shared<Scheduler>();
  std::atomic<bool> release{false};
  std::atomic<uint64_t> seenBySleeper{0};
  auto sleeper = clock->StartThread([&] {
    clock->Sleep(500);
    seenBySleeper = clock->Now();
  });
  // This thread is running (not blocked), so the sleeper's 500 ms cannot pass.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(clock->Now(), 0u);
  EXPECT_FALSE(sleeper->Finished());
  EXPECT_TRUE(sleeper->Join(kInfinite));
  EXPECT_EQ(seenBySleeper.load(), 500u);
}

TEST(VirtualClock, JoinTimesOutInVirtualTime) {
  auto clock = std::make_shared<Scheduler>();
  auto event = clock->NewEvent(true);
  auto waiter = clock->StartThread([&] { event->Wait(kInfinite); });
  // Nothing sets the event, so the join gives up after 260,000 virtual ms while the thread still
  // waits.
  EXPECT_FALSE(waiter->Join(260'000));  // the worker-sized time-out
  EXPECT_EQ(clock->Now(), 260'000u);
  event->Set();
  EXPECT_TRUE(waiter->Join(kInfinite));
}

TEST(VirtualClock, LockIsReentrantAndWaitersSeeTheClock) {
  auto clock = std::make_shared<Scheduler>();
  auto lock = clock->NewLock();
  lock->Enter();
  lock->Enter();  // a critical section may be entered again by its owner
  uint64_t enteredAt = 0;
  auto other = clock->StartThread([&] {
    LockGuard guard(*lock);
    enteredAt = clock->Now();
  });
  // Both threads are blocked, so the clock jumps the full 800.
  clock->Sleep(800);  // the other thread waits for the lock meanwhile
  lock->Leave();
  clock->Sleep(100);
  // One Leave of two keeps the lock held.
  EXPECT_FALSE(other->Finished());
  lock->Leave();
  EXPECT_TRUE(other->Join(kInfinite));
  // 800 + 100: the other thread enters only after the second Leave.
  EXPECT_EQ(enteredAt, 900u);
}

TEST(VirtualClock, AutoResetEventReleasesOneWaiter) {
  auto clock = std::make_shared<Scheduler>();
  auto event = clock->NewEvent(false);
  std::atomic<int> released{0};
  auto a = clock->StartThread([&] { if (event->Wait(1000)) ++released; });
  auto b = clock->StartThread([&] { if (event->Wait(1000)) ++released; });
  event->Set();
  a->Join(kInfinite);
  b->Join(kInfinite);
  EXPECT_EQ(released.load(), 1);
  // One waiter takes the single Set; the other times out at 1000.
  EXPECT_EQ(clock->Now(), 1000u);
}

TEST(RealTimeClock, RunsAtTheChosenSpeed) {
  auto clock = std::make_shared<Scheduler>(1000.0);  // 1000 virtual ms per real ms
  auto realStart = std::chrono::steady_clock::now();
  clock->Sleep(2000);
  // At speed 1000 the 2000 virtual ms take about 2 real ms.
  EXPECT_GE(clock->Now(), 2000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
}

}  // namespace
}  // namespace os::sim
