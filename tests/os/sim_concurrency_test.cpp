/*
 * Drives one simulated machine from six threads at once, each doing 25 rounds of file appends,
 * registry writes, debug and console output, process creation, a path check and a 10 ms sleep.
 * Afterwards every record must hold exactly what the threads put in.
 */
#include <gtest/gtest.h>

#include <set>

#include "os/sim/sim_registry.h"
#include "sim_fixture.h"

namespace os::sim {
namespace {

using testing::SimMachineTest;
using testing::Span;
using SimConcurrency = SimMachineTest;

// The tool's workers use the machine at the same time; every service keeps
// its own record consistent (the thread sanitizer build checks the rest).
TEST_F(SimConcurrency, ManyThreadsUseTheMachineAtOnce) {
  auto& m = Make();
  ASSERT_EQ(m.RegCreateKey(L"SOFTWARE\\Test"), 0u);
  constexpr int kThreads = 6;
  constexpr int kRounds = 25;
  std::vector<std::unique_ptr<Thread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(m.StartThread([&m, t] {
      // Odd threads turn file-system redirection off, which holds only for their own thread.
      if (t % 2) m.DisableFsRedirection();
      for (int i = 0; i < kRounds; ++i) {
        std::wstring name = L"C:\\TLXTool\\t" + std::to_wstring(t) + L".log";
        m.AppendFile(name, Span("x"));
        m.RegSetValue(L"SOFTWARE\\Test", L"V" + std::to_wstring(t), RegDword(static_cast<uint32_t>(i)));
        m.DebugOutput(L"line");
        m.ConsoleWrite("c");
        m.AddProcess(L"p.exe");
        m.Access(L"C:\\Windows\\System32\\drivers", 0);
        // The sleeps run in parallel, so the clock ends at 25 × 10 = 250 ms, not 6 × 250.
        m.Sleep(10);
      }
      m.MessageBox(L"done", L"Information", 0x40);
    }));
  }
  for (auto& t : threads) EXPECT_TRUE(t->Join(kInfinite));
  // Six threads times 25 rounds give 150 debug lines and 150 one-character console writes.
  EXPECT_EQ(m.DebugLines().size(), size_t{kThreads * kRounds});
  EXPECT_EQ(m.ConsoleText().size(), size_t{kThreads * kRounds});
  EXPECT_EQ(m.MessageBoxes().size(), size_t{kThreads});
  for (int t = 0; t < kThreads; ++t) {
    auto data = m.ReadFile(L"C:\\TLXTool\\t" + std::to_wstring(t) + L".log", nullptr);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), size_t{kRounds});
  }
  const auto processes = m.EnumProcesses(nullptr).value();
  std::set<uint32_t> pids;
  for (const auto& p : processes) pids.insert(p.pid);
  EXPECT_EQ(pids.size(), processes.size());  // every pid handed out once
  EXPECT_EQ(m.NowMs(), uint64_t{kRounds * 10});
}

}  // namespace
}  // namespace os::sim
