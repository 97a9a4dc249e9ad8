// Locks, events and threads of the real Windows backend (real time). The
// tests only wait for what another thread has already done or is about to
// do; none waits for a time to pass.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/win32/win32_fixture.h"

namespace {

using ThreadsTest = win32test::WindowsBackendTest;

TEST_F(ThreadsTest, ThreadRunsUntilTheEventAndIsJoined) {
  auto go = Env().NewEvent(true);
  std::atomic<int> steps{0};
  auto thread = Env().StartThread([&] {
    steps = 1;
    go->Wait(os::kInfinite);
    steps = 2;
  });
  EXPECT_FALSE(thread->Join(0));
  EXPECT_FALSE(thread->Finished());
  go->Set();
  EXPECT_TRUE(thread->Join(os::kInfinite));
  EXPECT_TRUE(thread->Finished());
  EXPECT_EQ(steps.load(), 2);
}

TEST_F(ThreadsTest, EventsOfBothKinds) {
  auto manual = Env().NewEvent(true);
  EXPECT_FALSE(manual->Wait(0));
  manual->Set();
  EXPECT_TRUE(manual->Wait(0));
  EXPECT_TRUE(manual->Wait(0));  // stays signalled
  manual->Reset();
  EXPECT_FALSE(manual->Wait(0));

  auto automatic = Env().NewEvent(false);
  automatic->Set();
  EXPECT_TRUE(automatic->Wait(0));
  EXPECT_FALSE(automatic->Wait(0));  // one waiter took it
}

TEST_F(ThreadsTest, LockKeepsCountersWhole) {
  auto lock = Env().NewLock();
  int counter = 0;
  std::vector<std::unique_ptr<os::Thread>> threads;
  for (int t = 0; t < 4; ++t) {
    threads.push_back(Env().StartThread([&] {
      for (int i = 0; i < 10000; ++i) {
        os::LockGuard guard(*lock);
        ++counter;
      }
    }));
  }
  for (auto& thread : threads) EXPECT_TRUE(thread->Join(os::kInfinite));
  EXPECT_EQ(counter, 40000);
}

TEST_F(ThreadsTest, DestroyingARunningThreadWaitsForIt) {
  auto go = Env().NewEvent(true);
  std::atomic<bool> done{false};
  {
    auto thread = Env().StartThread([&] {
      go->Wait(os::kInfinite);
      done = true;
    });
    go->Set();
  }
  EXPECT_TRUE(done.load());
}

// The tick is coarse and, under a busy wine server, late: the clock is only
// asked never to go back and to move on within a generous while.
TEST_F(ThreadsTest, ClockGoesForward) {
  const uint64_t before = Env().NowMs();
  uint64_t last = before;
  for (int i = 0; i < 500 && last < before + 10; ++i) {
    Env().Sleep(20);
    const uint64_t now = Env().NowMs();
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_GE(last, before + 10);
}

}  // namespace
