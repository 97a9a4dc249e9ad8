// The clock's pace changed while the tool runs (a person starts watching).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "os/sim/scheduler.h"

namespace os::sim {
namespace {

using namespace std::chrono_literals;

TEST(ClockPace, VirtualToRealGoesOnFromTheCurrentTime) {
  auto clock = std::make_shared<Scheduler>(0);
  clock->Sleep(5000);
  ASSERT_EQ(clock->Now(), 5000u);
  clock->SetSpeed(1000.0);  // 1000 virtual ms per real ms
  EXPECT_FALSE(clock->Virtual());
  EXPECT_GE(clock->Now(), 5000u);
  auto realStart = std::chrono::steady_clock::now();
  clock->Sleep(2000);
  EXPECT_GE(clock->Now(), 7000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
}

TEST(ClockPace, ThreadAlreadyWaitingFollowsTheNewPace) {
  auto clock = std::make_shared<Scheduler>(0);
  // The creating thread keeps running, so the virtual clock cannot jump and
  // the sleeper waits until the pace changes.
  auto sleeper = clock->StartThread([&] { clock->Sleep(3000); });
  clock->SetSpeed(1000.0);
  EXPECT_TRUE(sleeper->Join(kInfinite));
  EXPECT_GE(clock->Now(), 3000u);
}

TEST(ClockPace, RealToVirtualJumpsOverPauses) {
  auto clock = std::make_shared<Scheduler>(1.0);
  clock->SetSpeed(0);
  EXPECT_TRUE(clock->Virtual());
  uint64_t before = clock->Now();
  auto realStart = std::chrono::steady_clock::now();
  clock->Sleep(600000);
  EXPECT_EQ(clock->Now(), before + 600000);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
}

}  // namespace
}  // namespace os::sim
