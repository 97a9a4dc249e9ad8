// The power of a hub goes after its n-th request, for n in every phase of a
// one-hub update (search, port set-up, erases, tables, first, middle and last
// firmware chunks of each image, read-backs, processor reset, re-find): the
// hub still boots a valid image, old or new, and the next run brings it to
// the new version with exit code 0.
#include <gtest/gtest.h>

#include <set>

#include "os/sim/filter_driver.h"
#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"

namespace {

using nlohmann::json;
using testsupport::RootHubs;
using testsupport::RunPc;

const json kReload = {{"resources", testsupport::IniResource({{"EnableRelinkAfterFWUpg", "1"}})}};
// The driver package stays between the two runs ("/UN"), as on a field PC
// where the tool is run again at once.
constexpr const wchar_t* kRun = L"/A /SILENT /UN";

std::string Running(RunPc& pc) {
  auto v = pc.Chip("hub0").RunningVersion();
  char text[13];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", v[0], v[1], v[2], v[3], v[4], v[5]);
  return text;
}

// Request numbers (1-based, as the chip counts them) where each phase of a
// clean update begins and ends, from the recording of that update.
std::set<uint32_t> PhaseBoundaries() {
  RunPc pc(RootHubs(1), kReload);
  EXPECT_EQ(pc.Run(kRun), 0);
  std::vector<os::sim::CommandBlock> blocks;
  for (const auto& r : pc.Machine().DeviceRequests())
    if (r.code == os::sim::kIoctlReply || r.code == os::sim::kIoctlWrite || r.code == os::sim::kIoctlRead)
      blocks.push_back(os::sim::CommandBlock::Parse(r.input));
  EXPECT_EQ(blocks.size(), pc.Hub("hub0").requests);  // every filter request went to the one hub
  // Phases: the flash commands (erase, table and firmware downloads, flash
  // reads, processor reset) by image; register and descriptor requests
  // between them (search, port set-up, status polls, re-find) form one phase.
  auto phase = [](const os::sim::CommandBlock& b) -> uint32_t {
    bool flash = b.type == 2 && (b.request == 0x50 || b.request == 0x51 || b.request == 0x54 || b.request == 0x55 ||
                                 b.request == 0x57);
    return flash ? (b.request << 16 | b.value) : 0;
  };
  std::set<uint32_t> cuts = {1};
  for (size_t i = 1; i < blocks.size(); ++i) {
    if (phase(blocks[i - 1]) == phase(blocks[i])) continue;
    cuts.insert(static_cast<uint32_t>(i));      // the last of a phase
    cuts.insert(static_cast<uint32_t>(i + 1));  // the first of the next
    if (blocks[i].request == 0x50) cuts.insert(static_cast<uint32_t>(i + 1 + 1020));  // the middle of a download
  }
  cuts.insert(static_cast<uint32_t>(blocks.size()));
  return cuts;
}

TEST(PowerCutTest, AfterACutAnywhereTheHubBootsAndTheNextRunFinishesTheUpdate) {
  const std::set<uint32_t> cuts = PhaseBoundaries();
  ASSERT_GT(cuts.size(), 30u);
  RecordProperty("cuts", static_cast<int>(cuts.size()));
  for (uint32_t n : cuts) {
    SCOPED_TRACE(testing::Message() << "power cut after request " << n);
    RunPc pc(RootHubs(1, {{"faults", {{"powerCutAfterRequests", n}}}}), kReload);
    pc.Run(kRun);
    // The person powers the hub off and on: it boots from its flash.
    pc.Hub("hub0").powerCutAfterRequests.reset();
    pc.Chip("hub0").PowerCycle();
    const std::string booted = Running(pc);
    EXPECT_TRUE(booted == testsupport::kOldVersion || booted == testsupport::kImageVersion) << booted;
    pc.NextProcess();
    EXPECT_EQ(pc.Run(kRun), 0);
    EXPECT_EQ(Running(pc), testsupport::kImageVersion);
    // Finished: both images hold the file, image 1 too when the hub booted
    // the new image 0 after the cut.
    const auto download = pc.DownloadFile();
    ASSERT_FALSE(download.empty());
    for (int image : {0, 1}) {
      auto area = pc.Image("hub0", image);
      EXPECT_TRUE(std::equal(download.begin(), download.end(), area.begin() + 256)) << "image " << image;
    }
  }
}

}  // namespace
