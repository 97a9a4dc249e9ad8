// Updates run by the real program as a process: what the hubs' flash holds
// afterwards, the order of the processor resets, the faults a run meets, and
// that every run cleans up after itself.
#include <gtest/gtest.h>

#include "os/os.h"
#include "tests/support/program_run.h"

namespace {

using testsupport::HubChain;
using testsupport::IniResource;
using testsupport::kImageVersion;
using testsupport::kOldVersion;
using testsupport::PowerKey;
using testsupport::RootHubs;
using testsupport::RunMachine;
using testsupport::RunOutcome;
using testsupport::SavedState;

constexpr const char* kUsbClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* kDownloadFile = "C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin";
constexpr const char* kDriverFolder = "C:\\Users\\Tech\\AppData\\Local\\Temp\\TLX508xFW";

class UpdateRunTest : public testsupport::ProgramRunTest {
 protected:
  // The download file the run left, checked against the carried image:
  // length word, image, an end marker, the checksum.
  std::vector<uint8_t> CheckedDownloadFile(const SavedState& state) {
    auto file = state.File(kDownloadFile);
    EXPECT_TRUE(file.has_value());
    if (!file) return {};
    auto image = testsupport::CarriedImage();
    EXPECT_EQ(file->size(), image.size() + 4);
    EXPECT_EQ((*file)[0] | (*file)[1] << 8, static_cast<int>(image.size()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file->begin() + 2));
    return *file;
  }
  // Both images of the hub hold `download` after the configuration table,
  // and the same table.
  void ExpectWritten(const SavedState& state, int hub, const std::vector<uint8_t>& download) {
    SCOPED_TRACE("hub" + std::to_string(hub));
    const std::string id = "hub" + std::to_string(hub);
    auto image0 = state.Image(id, 0), image1 = state.Image(id, 1);
    ASSERT_GE(image0.size(), 256 + download.size());
    EXPECT_TRUE(std::equal(download.begin(), download.end(), image0.begin() + 256));
    EXPECT_TRUE(std::equal(download.begin(), download.end(), image1.begin() + 256));
    EXPECT_TRUE(std::equal(image0.begin(), image0.begin() + 256, image1.begin()));
  }
  // The driver package is gone, and the hubs' selective suspend is on again.
  void ExpectCleanedUp(const SavedState& state, int hubs) {
    auto filters = state.MultiSz(kUsbClassKey, "UpperFilters");
    EXPECT_EQ(std::count(filters.begin(), filters.end(), "TALXFILTER"), 0);
    EXPECT_FALSE(state.Exists(kDriverFolder));
    EXPECT_FALSE(state.Exists("C:\\TLXTool\\devconAMD64.exe"));
    // The files the run put into the program folder go too.
    EXPECT_FALSE(state.Exists("C:\\TLXTool\\TLX508xFWUpg.ini"));
    EXPECT_FALSE(state.Exists("C:\\TLXTool\\230830_15_01_04.bin"));
    for (int hub = 0; hub < hubs; ++hub)
      for (bool usb3 : {true, false}) EXPECT_EQ(state.Dword(PowerKey(hub, usb3), "IdleInWorkingState"), 1u);
  }
};

TEST_F(UpdateRunTest, BothImagesOfEveryHubHoldTheDownloadFile) {
  struct Case {
    const char* name;
    nlohmann::json hubs;
    int count;
  };
  const Case cases[] = {
      {"one hub", RootHubs(1), 1},
      {"two cascaded hubs", HubChain(2), 2},
      // Both halves of eight hubs: sixteen records.
      {"eight hubs", RootHubs(8), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome run = Run(RunMachine(c.hubs), {"/DOS", "/A"});
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.Code(), 0);
    EXPECT_TRUE(run.OutHas("Find " + std::to_string(c.count) + " TALX Hub \r\n"));
    auto download = CheckedDownloadFile(run.state);
    for (int hub = 0; hub < c.count; ++hub) {
      EXPECT_TRUE(run.OutHas("The Hub[" + std::to_string(hub) + "] FW Update PASS \n"));
      ExpectWritten(run.state, hub, download);
      // Without the reload the hubs run their old firmware until powered off.
      EXPECT_EQ(run.state.RunningVersion("hub" + std::to_string(hub)), kOldVersion);
    }
    ExpectCleanedUp(run.state, c.count);
    EXPECT_EQ(run.state.RestartCount(), 1);
  }
}

TEST_F(UpdateRunTest, MoreHubsThanOneRunUpdatesFailWithoutWritingAny) {
  // Nine hubs: updating eight of them and passing would leave the ninth on
  // its old firmware unnoticed.
  RunOutcome run = Run(RunMachine(RootHubs(9)), {"/DOS", "/A"});
  ASSERT_TRUE(run.child.exited) << run.child.err;
  EXPECT_EQ(run.Code(), -1);
  EXPECT_TRUE(run.OutHas("Found 9 TALX Hubs, but one run can update at most 8 Hubs\n")) << run.child.out;
  EXPECT_FALSE(run.OutHas("PASS"));
  const auto image = testsupport::CarriedImage();
  for (int hub = 0; hub < 9; ++hub) {
    SCOPED_TRACE(hub);
    for (int area = 0; area < 2; ++area) {
      auto flash = run.state.Image("hub" + std::to_string(hub), area);
      ASSERT_GE(flash.size(), 258 + image.size());
      EXPECT_FALSE(std::equal(image.begin(), image.end(), flash.begin() + 258));
    }
  }
  EXPECT_EQ(run.state.RestartCount(), 0);
  ExpectCleanedUp(run.state, 8);
}

TEST_F(UpdateRunTest, ConsoleUpdatesOneHubAtATime) {
  RunOutcome run = Run(RunMachine(RootHubs(3)), {"/DOS", "/A"});
  ASSERT_EQ(run.Code(), 0);
  // Each hub's "FW Update....." line is followed by its own "PASS".
  for (int hub = 0; hub < 3; ++hub)
    EXPECT_TRUE(run.OutHas("Target Hub[0" + std::to_string(hub) + "] >FW Update.....\tPASS \n")) << run.child.out;
}

TEST_F(UpdateRunTest, ReloadResetsTheDeepestHubFirst) {
  nlohmann::json machine = RunMachine(HubChain(2));
  machine["resources"] = IniResource({{"EnableRelinkAfterFWUpg", "1"}});
  RunOutcome run = Run(machine, {"/DOS", "/DBG", "3"});
  ASSERT_EQ(run.Code(), 0) << run.child.out;
  for (const char* hub : {"hub0", "hub1"}) {
    EXPECT_EQ(run.state.ResetCount(hub), 1u);
    EXPECT_EQ(run.state.RunningVersion(hub), kImageVersion);  // verified after the reset
  }
  // hub1 hangs behind hub0: it resets first, then the depth is lowered.
  size_t deep = run.ErrAt("ucTargetNumber[1], this Hub is unlock to do CPU rest");
  size_t lowered = run.ErrAt("pUtility.m_MaxHubDepth decrese [1]");
  size_t shallow = run.ErrAt("ucTargetNumber[0], this Hub is unlock to do CPU rest");
  ASSERT_NE(deep, std::string::npos);
  ASSERT_NE(shallow, std::string::npos);
  EXPECT_LT(deep, lowered);
  EXPECT_LT(lowered, shallow);
  EXPECT_LT(run.child.out.find("Target Hub[01] >FW Reloading....."), run.child.out.find("Target Hub[00] >FW Reloading....."));
  ExpectCleanedUp(run.state, 2);
}

TEST_F(UpdateRunTest, ALevelWithoutAHubOfTheRunDoesNotHoldUpTheHubsAbove) {
  // hub1 hangs on level 3, behind two hubs of another maker; hub0 is on
  // level 1 and no hub of the run is on level 2. The depth stopped at 2
  // once hub1 had reset: hub0 never got its turn, was never reset and the
  // run failed with -9.
  nlohmann::json inner = {{"kind", "hub"}, {"id", "g2"},       {"port", 1},  {"vid", "0BDA"},
                          {"pid", "0411"}, {"bcdUSB", "0320"}, {"ports", 4}, {"attached", {testsupport::RunHub(1, 1, 1)}}};
  nlohmann::json outer = {{"kind", "hub"}, {"id", "g1"},       {"port", 5},  {"vid", "0BDA"},
                          {"pid", "0411"}, {"bcdUSB", "0320"}, {"ports", 4}, {"attached", {inner}}};
  nlohmann::json machine = RunMachine({testsupport::RunHub(0, 1, 2), outer});
  machine["resources"] = IniResource({{"EnableRelinkAfterFWUpg", "1"}});
  RunOutcome run = Run(machine, {"/DOS", "/DBG", "3"});
  ASSERT_EQ(run.Code(), 0) << run.child.out;
  for (const char* hub : {"hub0", "hub1"}) {
    SCOPED_TRACE(hub);
    EXPECT_EQ(run.state.ResetCount(hub), 1u);
    EXPECT_EQ(run.state.RunningVersion(hub), kImageVersion);
  }
  EXPECT_LT(run.ErrAt("ucTargetNumber[1], this Hub is unlock to do CPU rest"),
            run.ErrAt("ucTargetNumber[0], this Hub is unlock to do CPU rest"));
  ExpectCleanedUp(run.state, 2);
}

TEST_F(UpdateRunTest, FaultsFailTheRunAndItStillCleansUp) {
  const nlohmann::json reload = IniResource({{"EnableRelinkAfterFWUpg", "1"}});
  struct Case {
    const char* name;
    nlohmann::json faults;
    bool reloadOn;
    int code;
    bool written;  // both images written before the fault
  };
  const Case cases[] = {
      {"unplugged in the middle of a download", {{"unplugAfterRequests", 1200}}, false, -1, false},
      {"a download chunk fails",
       {{"requests", {{{"kind", "downloadFirmware"}, {"chunk", 100}, {"occurrence", 1}, {"times", 1}, {"error", 31}}}}},
       false, -1, false},
      {"an erase never finishes", {{"eraseNeverFinishes", true}}, false, -1, false},
      {"a wrong version after the reset", {{"returnWithOldVersion", true}}, true, -7, true},
      {"no return after the reset", {{"noReturnAfterReset", true}}, true, -7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json machine = RunMachine(RootHubs(1, {{"faults", c.faults}}));
    if (c.reloadOn) machine["resources"] = reload;
    RunOutcome run = Run(machine, {"/DOS", "/A"});
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.Code(), c.code) << run.child.out;
    ExpectCleanedUp(run.state, 1);
    EXPECT_EQ(run.state.RestartCount(), 0);
    if (c.written) continue;
    // A hub that was not written is never reported as updated.
    EXPECT_TRUE(run.OutHas("The Hub[0] FW Update FAIL \n")) << run.child.out;
    EXPECT_FALSE(run.OutHas("PASS"));
  }
}

TEST_F(UpdateRunTest, UnreadableImage0TableIsTakenFromImage1) {
  // The first read of image 0's table fails (a table that stays unreadable
  // could not be read back after its write, and fails the update).
  nlohmann::json firstTableRead = {{"requests", {{{"kind", "flashRead"}, {"occurrence", 1}, {"times", 1}, {"error", 31}}}}};
  RunOutcome run = Run(RunMachine(RootHubs(1, {{"faults", firstTableRead}})), {"/SILENT"});
  ASSERT_EQ(run.Code(), 0);
  auto download = CheckedDownloadFile(run.state);
  ExpectWritten(run.state, 0, download);
}

TEST_F(UpdateRunTest, WorkerThatNeverFinishesIsGivenUp) {
  // One download chunk that the driver completes only after ten minutes, or
  // never: the time-out cancels the request and the worker ends by itself.
  for (uint32_t pendingMs : {600000u, os::kInfinite}) {
    SCOPED_TRACE(pendingMs);
    nlohmann::json hang = {{"requests", {{{"kind", "downloadFirmware"}, {"chunk", 10}, {"occurrence", 1}, {"times", 1},
                                          {"pendingMs", pendingMs}}}}};
    RunOutcome run = Run(RunMachine(RootHubs(1, {{"faults", hang}})), {"/DOS", "/DBG", "3"});
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.Code(), -9);
    // The worker was asked to stop and ended by itself.
    EXPECT_TRUE(run.ErrHas("TerminateThread[0] , dwErrorCode 1"));
    EXPECT_TRUE(run.ErrHas("TimeOut dwErrorCode"));
    EXPECT_FALSE(run.OutHas("The Hub[0] FW Update PASS"));
    ExpectCleanedUp(run.state, 1);
    EXPECT_EQ(run.state.RestartCount(), 0);
  }
}

TEST_F(UpdateRunTest, KeepTheDriverLeavesPackageAndSettings) {
  nlohmann::json machine = RunMachine(RootHubs(1));
  machine["filterDriver"]["installed"] = false;  // installed by this run
  RunOutcome run = Run(machine, {"/SILENT", "/UN"});
  ASSERT_EQ(run.Code(), 0);
  auto filters = run.state.MultiSz(kUsbClassKey, "UpperFilters");
  EXPECT_EQ(std::count(filters.begin(), filters.end(), "TALXFILTER"), 1);
  EXPECT_TRUE(run.state.Exists(std::string(kDriverFolder) + "\\FilterDriver\\vudovezovire.inf"));
  EXPECT_FALSE(run.state.Exists("C:\\TLXTool\\devconAMD64.exe"));  // the console program still goes
  EXPECT_EQ(run.state.Dword(PowerKey(0, true), "IdleInWorkingState"), 0u);
  // The download file was built, so the run restarts the PC.
  EXPECT_EQ(run.state.RestartCount(), 1);
}

}  // namespace
