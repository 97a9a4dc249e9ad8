// What a firmware write costs the tool itself, against the simulated filter
// driver and hub chip: real CPU time per download chunk and per whole
// two-image write of the largest image, and the virtual time the protocol
// pauses of that write add up to (counter "virtual_ms", per iteration).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "bench/simulated_pc.h"
#include "engine/firmware_image.h"
#include "platform/hub_utility.h"
#include "os/sim/machine.h"
#include "os/sim/usb_world.h"

namespace {

using nlohmann::json;

// One simulated PC with one family hub, ready for the flash operations.
class Bench {
 public:
  Bench()
      : pc_("tlx-bench-",
            {{"hostControllers",
              {{{"rootHub",
                 {{"ports", 4},
                  {"attached",
                   {{{"kind", "tlx508x"}, {"id", "hub0"}, {"usb3", {{"port", 1}}}, {"usb2", {{"port", 2}}}}}}}}}}}}) {
    pUtility = std::make_unique<CHubUtility>();
    pUtility->vInitializeCriticalSection();
    CTalxHubDev& hubs = pUtility->m_TalxHubDev;
    hubs.m_pDevList = &list_;
    std::wstring name;
    {
      std::lock_guard lock(pc_.World().Core()->mutex);
      name = pc_.World().FindTlxHub("hub0")->halves[0]->FilterObjectPath();
    }
    hubs.m_DriverInfo[0].DeviceObjectName = name;
    hubs.m_DriverNum = 1;
    list_.entry[0].m_strDeviceObjectName = name;
    list_.m_ucCount = 1;
    // The largest image the tool accepts, and its download file.
    std::vector<uint8_t> image(fwimage::kMaxImageSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    os::Env().WriteFile(L"C:\\TLXTool\\largest.bin", image, false);
    pUtility->vCreateTempBinDataFile(L"C:\\TLXTool\\largest.bin");
  }
  ~Bench() {
    pUtility->vDeleteCriticalSection();
    pUtility.reset();
  }
  uint64_t Now() { return pc_.Now(); }
  std::wstring ObjectName() { return list_.entry[0].m_strDeviceObjectName; }

 private:
  bench::SimulatedPc pc_;
  HubList list_;
};

// One 56-byte download request through the command channel and the simulated driver.
void BM_DownloadChunk(benchmark::State& state) {
  Bench bench;
  uint32_t error = 0;
  auto device = os::Env().OpenDevice(bench.ObjectName(), &error);
  std::vector<uint8_t> chunk(32, 0xFF);  // programming 0xFF leaves the flash as it is
  CTALXFILTER0 filter;
  for (auto _ : state) {
    int ret = filter.DownLoadCMD(device.get(), chunk, 32, talx::kRequestDownloadConfig, 0);
    benchmark::DoNotOptimize(ret);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DownloadChunk);

// Erase, configuration table and firmware download of the largest image into
// images 0 and 1, as the worker does it.
void BM_TwoImageWrite(benchmark::State& state) {
  Bench bench;
  std::array<uint8_t, 256> table;
  table.fill(0x5A);
  uint64_t virtualMs = 0;
  for (auto _ : state) {
    uint64_t start = bench.Now();
    for (uint8_t image : {0, 1}) {
      bool ok = pUtility->vWrRdConfiguration(0, 1, table, image) && pUtility->vUpdateFirmware(0, image);
      if (!ok) state.SkipWithError("write failed");
    }
    virtualMs += bench.Now() - start;
  }
  state.counters["virtual_ms"] = benchmark::Counter(static_cast<double>(virtualMs), benchmark::Counter::kAvgIterations);
  state.counters["chunks"] = benchmark::Counter(2.0 * (2040 + 8), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_TwoImageWrite)->Unit(benchmark::kMillisecond);

}  // namespace
