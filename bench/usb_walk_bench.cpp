// What a walk of the USB tree costs the tool itself, against the simulated
// Windows USB stack: real and CPU time of one GetDeviceList over trees of 1,
// 10, 50 and 120 hubs. The first hub is a hub of the family (so one hub goes
// through the whole selection: filter object, power settings, version read);
// the others are 4-port hubs of another maker, spread breadth first below
// the root hub. The counter "virtual_ms" is the virtual time the walk's
// pauses take per walk (none when every hub answers).
#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <random>

#include "bench/simulated_pc.h"
#include "platform/hub_utility.h"
#include "os/sim/machine.h"
#include "os/sim/usb_world.h"

namespace {

using nlohmann::json;

// A root hub of 4 ports with a family hub on ports 1 (USB 3.0) and 2
// (USB 2.0) and `hubs` - 1 other hubs below ports 3 and 4, tier by tier.
json Tree(int hubs) {
  json root = {{"ports", 4},
               {"attached", {{{"kind", "tlx508x"}, {"id", "hub0"}, {"usb3", {{"port", 1}}}, {"usb2", {{"port", 2}}}}}}};
  int made = 1;
  // Build the nested JSON level by level; children are attached once complete.
  struct Node {
    json value;
    std::vector<int> children;
  };
  std::vector<Node> nodes;
  std::deque<int> open;  // nodes with free ports
  std::vector<int> rootChildren;
  int rootFree = 3;
  while (made < hubs) {
    Node n;
    n.value = {{"kind", "hub"}, {"vid", "05E3"}, {"pid", "0610"}, {"ports", 4}, {"manufacturer", "GenesysLogic"}};
    int index = static_cast<int>(nodes.size());
    if (rootFree <= 4) {
      n.value["port"] = rootFree++;
      rootChildren.push_back(index);
    } else {
      int parent = open.front();
      int port = static_cast<int>(nodes[parent].children.size()) + 1;
      n.value["port"] = port;
      nodes[parent].children.push_back(index);
      if (port == 4) open.pop_front();
    }
    nodes.push_back(n);
    open.push_back(index);
    ++made;
  }
  // Attach bottom-up so every hub carries its finished subtree.
  for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
    json attached = json::array();
    for (int c : nodes[i].children) attached.push_back(nodes[c].value);
    nodes[i].value["attached"] = attached;
  }
  for (int c : rootChildren) root["attached"].push_back(nodes[c].value);
  json host = {{"description", "Intel(R) USB 3.20 eXtensible Host Controller"}, {"rootHub", root}};
  return {{"hostControllers", json::array({host})}};
}

class Bench {
 public:
  explicit Bench(int hubs) : pc_("tlx-walk-bench-", Tree(hubs)) {
    pUtility = std::make_unique<CHubUtility>();
    pUtility->m_strVID_Indetify = L"3A9E";
    pUtility->m_TalxHubDev.m_pDevList = &list_;
  }
  ~Bench() { pUtility.reset(); }
  uint64_t Now() { return pc_.Now(); }

 private:
  bench::SimulatedPc pc_;
  HubList list_;
};

void BM_UsbWalk(benchmark::State& state) {
  int hubs = static_cast<int>(state.range(0));
  Bench bench(hubs);
  uint64_t virtualMs = 0;
  int records = 0;
  for (auto _ : state) {
    pUtility->m_TalxHubDev.m_DriverNum = 0;
    uint64_t start = bench.Now();
    benchmark::DoNotOptimize(pUtility->GetDeviceList());
    virtualMs += bench.Now() - start;
    records = pUtility->m_TalxHubDev.m_DriverNum;
  }
  state.counters["hubs"] = hubs;
  state.counters["records"] = records;
  state.counters["virtual_ms"] = benchmark::Counter(static_cast<double>(virtualMs), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_UsbWalk)->Arg(1)->Arg(10)->Arg(50)->Arg(120)->Unit(benchmark::kMicrosecond);

}  // namespace
