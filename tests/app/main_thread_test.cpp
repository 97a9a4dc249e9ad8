// The main update thread in the test's own process: the final texts and
// codes of its outcomes, the power-off message and restart that only a
// passed update earns, the configured version list, a run without an image
// version and a run with more hubs than workers.
#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"

namespace {

using testsupport::RootHubs;
using testsupport::RunPc;

constexpr uint32_t kRed = dlg::Rgb(250, 50, 50);
constexpr uint32_t kGreen = dlg::Rgb(50, 250, 50);
constexpr const wchar_t* kPowerOff =
    L"The firmware update process is successful.\r\n** Please AC POWER OFF to reload firmware. **\r\n";

nlohmann::json CurrentHubs(int count) {
  return RootHubs(count, {{"chip", {{"runningVersion", testsupport::kImageVersion}}}});
}

nlohmann::json HangingDownload() {
  return {{"faults",
           {{"requests",
             {{{"kind", "downloadFirmware"}, {"chunk", 3}, {"occurrence", 1}, {"times", 1}, {"pendingMs", 900000}}}}}}};
}

// Each test boots its own simulated PCs.
class MainThreadTest : public ::testing::Test {};

TEST_F(MainThreadTest, FinalTextAndCodeOfEachOutcome) {
  struct Case {
    const char* name;
    nlohmann::json hubs;
    nlohmann::json patch;
    const wchar_t* commandLine;
    int code;
    const wchar_t* text;
    uint32_t colour;
    int height;
    bool passed;
  };
  const Case cases[] = {
      {"no hub", nlohmann::json::array(), {}, L"/A", -4, L"Failed!!(-4)", kRed, 30, false},
      {"timed out", RootHubs(1, HangingDownload()), {}, L"/A", -9, L"TimeOut!!(-9)", kRed, 40, false},
      {"already latest", CurrentHubs(2), {{"messageBoxAnswers", {2}}}, L"/A", 0, L"The lastest Version!!(0)", kGreen,
       30, true},
      {"check failed", RootHubs(1), {}, L"/A /C 230830150104", -1, L"Failed!!(-1)", kRed, 40, false},
      {"passed", RootHubs(1), {}, L"/A", 0, L"Pass!!\nPlease AC POWER OFF!", kGreen, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunPc pc(c.hubs, c.patch);
    EXPECT_EQ(pc.Run(std::wstring(L"/DBG 3 ") + c.commandLine), c.code);
    dlg::Control label = pc.Dlg().m_Model.Get(dlg::kIdResult);
    EXPECT_EQ(label.text, c.text);
    EXPECT_EQ(label.textColour, c.colour);
    EXPECT_EQ(label.font.height, c.height);
    EXPECT_EQ(g_MainThreadInfo.ucStatus.load(), runstatus::kFinished);
    EXPECT_EQ(g_MainThreadInfo.bAllPass.load(), c.passed ? 1 : 0);
    EXPECT_TRUE(pc.Dlg().m_Model.Get(dlg::kIdOk).enabled);
  }
}

TEST_F(MainThreadTest, PowerOffMessageAndRestartOnlyAfterAPassedUpdate) {
  struct Case {
    const char* name;
    nlohmann::json hubs;
    nlohmann::json patch;
    const wchar_t* commandLine;
    bool restart;
  };
  nlohmann::json chunkFails = {
      {"faults", {{"requests", {{{"kind", "downloadFirmware"}, {"chunk", 7}, {"occurrence", 1}, {"error", 31}}}}}}};
  const Case cases[] = {
      {"passed update", RootHubs(2), {}, L"/A", true},
      {"failed update", RootHubs(2, chunkFails), {}, L"/A", false},
      {"update again after OK", CurrentHubs(1), {{"messageBoxAnswers", {1}}}, L"/A", true},
      {"latest, Cancel", CurrentHubs(1), {{"messageBoxAnswers", {2}}}, L"/A", false},
      {"check only", RootHubs(1), {}, L"/A /C 221117150104", false},
      {"version file", RootHubs(1), {}, L"/A /O", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunPc pc(c.hubs, c.patch);
    pc.Run(c.commandLine);
    auto boxes = pc.BoxTexts();
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::wstring(kPowerOff)), c.restart ? 1 : 0);
    EXPECT_EQ(pc.Machine().RestartCount(), c.restart ? 1 : 0);
  }
}

TEST_F(MainThreadTest, ConfiguredVersionList) {
  struct Case {
    const char* list;
    int code;
    bool updated;
  };
  // The list also selects the hubs: a hub whose version occurs in it is
  // listed, and the run goes on only when one of its pieces is that version.
  const Case cases[] = {
      {"111111111111;;221117150104", 0, true},
      {"0221117150104", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    auto ini = testsupport::IniResource({{"check_fw_version", "1"}, {"fw_version", c.list}});
    RunPc pc(RootHubs(1), {{"resources", ini}});
    EXPECT_EQ(pc.Run(L"/DBG 3 /A"), c.code);
    EXPECT_EQ(pc.Dlg().m_HubList.entry[0].m_bUpdateFWResult.load(), c.updated ? 1 : 0);
    EXPECT_EQ(pc.Logged(L"Dev[0]: FW version is not correct, Target[221117150104]"), !c.updated);
  }
}

TEST_F(MainThreadTest, ImageWithoutAVersionIsNotWritten) {
  RunPc pc(RootHubs(1), {{"files", {{{"path", "C:\\TLXTool\\_.BIN"}, {"text", std::string(2048, 'A')}}}}});
  std::vector<uint8_t> before = pc.Image("hub0", 0);
  EXPECT_EQ(pc.Run(L"/A /U _.BIN"), -1);
  EXPECT_EQ(pc.BoxTexts(), std::vector<std::wstring>{L"Cannot Get FW File Version..."});
  EXPECT_EQ(pc.Machine().MessageBoxes().at(0).caption, L"Error");
  EXPECT_EQ(pc.Image("hub0", 0), before);
}

TEST_F(MainThreadTest, NinthHubFailsTheRunBeforeAnyHubIsWritten) {
  // Eight of nine hubs used to be written, leaving the ninth on its old
  // firmware; now the search says so and no hub is touched.
  RunPc pc(RootHubs(9, {{"usb2", nullptr}}));
  std::vector<std::vector<uint8_t>> before;
  for (int hub = 0; hub < 9; ++hub) before.push_back(pc.Image("hub" + std::to_string(hub), 0));
  EXPECT_EQ(pc.Run(L"/DBG 3 /SILENT"), -1);
  EXPECT_EQ(pc.Dlg().m_HubList.m_ucCount.load(), 9);
  for (int hub = 0; hub < 9; ++hub) EXPECT_EQ(pc.Image("hub" + std::to_string(hub), 0), before[hub]) << hub;
  EXPECT_TRUE(pc.Logged(L"Found 9 TALX Hubs, but one run can update at most 8 Hubs"));
  EXPECT_EQ(pc.ResultText(), L"Failed!!(-1)");
}

TEST_F(MainThreadTest, OnlyWorkersStillAtWorkAreStoppedAndCancelled) {
  // A worker in its last steps after reporting its finish is joined; the
  // process's device requests are cancelled only for one still at work.
  for (uint8_t state : {childstate::kFinished, childstate::kStarted}) {
    SCOPED_TRACE(static_cast<int>(state));
    RunPc pc(RootHubs(1));
    auto& dlg = pc.Dlg();
    dlg.m_ChildThreadInfo[0].stop.Arm();
    dlg.m_ChildThreadInfo[0].ucThreadState = state;
    std::atomic<bool> ended{false};
    dlg.m_pChildThread[0] = os::Env().StartThread([&] {
      dlg.m_ChildThreadInfo[0].stop.Pause(1000);
      ended = true;
    });
    dlg.vStopChildThreads();
    EXPECT_EQ(pc.Machine().DeviceRequestsCancelled(), state != childstate::kFinished);
    EXPECT_EQ(dlg.m_ChildThreadInfo[0].stop.Requested(), state != childstate::kFinished);
    EXPECT_TRUE(ended);  // joined
    EXPECT_EQ(dlg.m_pChildThread[0], nullptr);
  }
}

TEST_F(MainThreadTest, WorkerThatIgnoresTheCancellationDoesNotHoldUpTheCleanUp) {
  // A driver that completes a request only after an hour, cancelled or not:
  // the time-out gives the worker up, waits for it a limited time, and the
  // clean-up runs while the worker still waits.
  nlohmann::json hang = {{"faults",
                          {{"requests",
                            {{{"kind", "downloadFirmware"}, {"chunk", 3}, {"occurrence", 1}, {"times", 1},
                              {"pendingMs", 3600000}, {"ignoresCancel", true}}}}}}};
  RunPc pc(RootHubs(1, hang));
  const uint64_t start = pc.Machine().NowMs();
  EXPECT_EQ(pc.Run(L"/DBG 3 /A"), -9);
  EXPECT_LT(pc.Machine().NowMs() - start, 3600000u);  // the run did not wait for the driver
  EXPECT_EQ(pc.ResultText(), L"TimeOut!!(-9)");
  EXPECT_TRUE(pc.Logged(L"Worker[0] did not end 30000 ms after it was given up, the clean-up goes on"));
  EXPECT_TRUE(pc.Logged(L"Remove_FilterDriverAndFiles ....."));
  EXPECT_FALSE(pc.Utility().bIsInstallTalxFilterDriverFromRegistry());
  // The hub's row shows a hub that was not updated, though its worker never
  // got to say so: it stayed green, the colour of a hub at work or passed.
  EXPECT_EQ(pc.Dlg().m_Model.Get(dlg::kIdRowProgress[0]).progress.barColour, dlg::kFailColour);
}

}  // namespace
