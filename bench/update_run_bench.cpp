// An eight-hub update on a simulated PC, measured two ways:
//  - BM_EightHubRun: the whole run as the program makes it ("/SILENT": the
//    initialisation, the driver check, the search, the firmware data, eight
//    workers, the clean-up). Counters: the virtual time of the run against
//    the floor of its workers' phase, the process's CPU time (all threads)
//    and its peak resident memory.
//  - BM_EightHubWorkers: only the workers' phase, against its floor: the
//    protocol's own pauses and the device's times on the critical path.
// The argument is the chip's time per request in ms (0: requests take no
// virtual time; 1: a request costs 1 ms, as a USB control transfer does).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "app/dialog.h"
#include "bench/simulated_pc.h"
#include "engine/child_thread_info.h"
#include "os/sim/machine.h"
#include "os/sim/usb_world.h"
#include "platform/hub_utility.h"

namespace {

using nlohmann::json;

constexpr int kHubs = 8;
constexpr uint32_t kEraseMs = 400;     // the chip's default erase time
constexpr uint32_t kChunks = 2040;     // a download of the carried 65272-byte image
constexpr uint32_t kPollMs = 100;       // between erase-status polls
constexpr uint32_t kConfigPauseMs = 500;
constexpr uint32_t kDownloadPauseMs = 800;

// Eight hubs side by side, each connected by both halves (sixteen records).
json EightHubs(int latencyMs) {
  json attached = json::array();
  for (int i = 0; i < kHubs; ++i) {
    const std::string serial = "BENCH" + std::to_string(100 + i);
    attached.push_back({{"kind", "tlx508x"},
                        {"id", "hub" + std::to_string(i)},
                        {"usb3", {{"port", 2 * i + 1}, {"serial", serial}}},
                        {"usb2", {{"port", 2 * i + 2}, {"serial", serial}}},
                        {"chip", {{"runningVersion", "221117150104"}, {"eraseMs", kEraseMs}, {"requestLatencyMs", latencyMs}}}});
  }
  return {{"hostControllers", {{{"rootHub", {{"ports", 2 * kHubs + 2}, {"attached", attached}}}}}}};
}

// A simulated PC with the eight hubs and the program's objects on it.
class Pc {
 public:
  explicit Pc(int latencyMs) : pc_("tlx-bench-run-", EightHubs(latencyMs)) {
    pc_.Machine().TrapProcessExit(true);
    pUtility = std::make_unique<CHubUtility>();
    dialog_ = std::make_unique<CMy508FWUpgradeToolDlg>();
  }
  ~Pc() {
    dialog_.reset();
    pUtility.reset();
  }
  uint64_t Now() { return pc_.Now(); }
  CMy508FWUpgradeToolDlg& Dlg() { return *dialog_; }

 private:
  bench::SimulatedPc pc_;
  std::unique_ptr<CMy508FWUpgradeToolDlg> dialog_;
};

double PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

// The shortest the workers' phase can be. An erase is polled every 100 ms
// and the poll pauses once more after the status reads "finished"; every
// configuration read or write is followed by 500 ms, every download by
// 800 ms. Per hub: the table read, then image 0 (erase, table write,
// download) and only then image 1 the same way. Downloads of all hubs run
// one after another under the download lock, so the floor is the longer of
// one hub's own sequence and that chain: the first hub's table read and
// image-0 table work, all sixteen downloads, the last pause. (Reading the
// images back adds to both; it is left out, so the floor stays a floor.)
double WorkerFloorMs(int latencyMs) {
  const double erase = (kEraseMs + kPollMs - 1) / kPollMs * kPollMs + kPollMs;
  const double imageTableWork = 2 * erase + kConfigPauseMs;
  const double download = static_cast<double>(kChunks) * latencyMs;
  const double ownSequence = kConfigPauseMs + 2 * (imageTableWork + download + kDownloadPauseMs);
  const double lockChain = kConfigPauseMs + imageTableWork + 2.0 * kHubs * download + kDownloadPauseMs;
  return std::max(ownSequence, lockChain);
}

void BM_EightHubRun(benchmark::State& state) {
  const int latency = static_cast<int>(state.range(0));
  double virtualMs = 0;
  int passed = 0;
  int hubs = 0;
  for (auto _ : state) {
    // Building and tearing down the simulated PC is not the tool's cost.
    state.PauseTiming();
    {
      Pc pc(latency);
      pc.Dlg().g_strInitCmd = L"/SILENT";
      state.ResumeTiming();
      uint64_t start = pc.Now();
      try {
        pc.Dlg().OnInitDialog();
        pc.Dlg().RunModalLoop();
      } catch (const os::ProcessExit&) {
      }
      virtualMs += static_cast<double>(pc.Now() - start);
      passed += pc.Dlg().m_iRet == 0 ? 1 : 0;
      hubs += pc.Dlg().m_HubList.m_ucCount;
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["virtual_ms"] = benchmark::Counter(virtualMs, benchmark::Counter::kAvgIterations);
  // The workers' floor is the run's floor too: the search and the end add
  // only short pauses of their own.
  state.counters["floor_ms"] = WorkerFloorMs(latency);
  state.counters["passed"] = benchmark::Counter(passed, benchmark::Counter::kAvgIterations);
  state.counters["hubs"] = benchmark::Counter(hubs, benchmark::Counter::kAvgIterations);
  state.counters["peak_rss_kb"] = PeakRssKb();
}

void BM_EightHubWorkers(benchmark::State& state) {
  const int latency = static_cast<int>(state.range(0));
  double virtualMs = 0;
  int written = 0;  // hubs whose update passed: a fast phase must not be a failed one
  for (auto _ : state) {
    state.PauseTiming();
    {
      Pc pc(latency);
      auto& dlg = pc.Dlg();
      dlg.g_strInitCmd = L"/SILENT";
      dlg.bLoadConfiguration();
      dlg.vParseCommandLine();
      dlg.vScanUSBPort();
      pUtility->vCreateTempBinDataFile(pUtility->m_strFWBinFilePath);
      pUtility->vInitializeCriticalSection();
      dlg.vPrepareWorkerOptions();
      state.ResumeTiming();
      uint64_t start = pc.Now();
      for (uint8_t i = 0; i < kHubs; ++i) {
        ChildThreadInfo& record = dlg.m_ChildThreadInfo[i];
        record.ucTargetNumber = i;
        record.ucTargetCount = kHubs;
        record.stop.Arm();
        record.ucThreadState = childstate::kStarted;
        dlg.m_pChildThread[i] = os::Env().StartThread([&record] { ChildThreadFun(&record); });
      }
      for (auto& thread : dlg.m_pChildThread) thread.reset();
      virtualMs += static_cast<double>(pc.Now() - start);
      for (uint8_t i = 0; i < kHubs; ++i) written += dlg.m_HubList.entry[i].m_bUpdateFWResult ? 1 : 0;
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["virtual_ms"] = benchmark::Counter(virtualMs, benchmark::Counter::kAvgIterations);
  state.counters["floor_ms"] = WorkerFloorMs(latency);
  state.counters["written"] = benchmark::Counter(written, benchmark::Counter::kAvgIterations);
  state.counters["peak_rss_kb"] = PeakRssKb();
}

BENCHMARK(BM_EightHubRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EightHubWorkers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
