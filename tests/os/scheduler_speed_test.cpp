// The clock's pace changed while the tool runs (a person starts watching).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "os/sim/scheduler.h"
#include "os/sim/watch_pace.h"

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

// The pace for a person watching a view, decided by the program's entry.
TEST(ClockPace, WatchSpeedFollowsTheChoiceElseTheScenarioElseTen) {
  struct Case {
    const char* name;
    double machineSpeed;      // the clock as the machine was made
    const char* chosenSpeed;  // TLX_SIM_SPEED (already applied to the machine)
    double expected;
  };
  const Case cases[] = {
      {"nothing chosen: ten times real speed", 0, nullptr, kWatchSpeed},
      {"an empty variable counts as not set", 0, "", kWatchSpeed},
      {"TLX_SIM_SPEED=0 keeps virtual time", 0, "0", 0},
      {"TLX_SIM_SPEED=3", 3, "3", 3},
      {"a scenario in real time keeps its speed", 2, nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scheduler clock(c.machineSpeed);
    EXPECT_EQ(WatchSpeed(clock, c.chosenSpeed), c.expected);
  }
}

TEST(ClockPace, TheClockTakesTheWatchSpeedOnlyWhenAViewIsMade) {
  struct View {};
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "a view is made" : "no view (hidden mode or no terminal)");
    auto clock = std::make_shared<Scheduler>(0);
    auto views = PacedWhileWatched(
        std::function<std::unique_ptr<View>(int&)>([shown](int&) { return shown ? std::make_unique<View>() : nullptr; }),
        clock, kWatchSpeed);
    int dialog = 0;
    EXPECT_EQ(views(dialog) != nullptr, shown);
    EXPECT_EQ(clock->Speed(), shown ? kWatchSpeed : 0);
  }
}

}  // namespace
}  // namespace os::sim
