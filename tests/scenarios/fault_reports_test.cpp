// What a run tells about a hub fault, looked at inside the program once the
// run is over: the failure text the worker leaves, its log line, the final
// text and exit code, the hub's flags and bar, and that a hub that was not
// written is never counted as updated.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"

namespace {

using testsupport::IniResource;
using testsupport::RootHubs;
using testsupport::RunPc;

constexpr uint32_t kRed = dlg::Rgb(250, 50, 50);
constexpr uint32_t kGreen = dlg::Rgb(50, 250, 50);

nlohmann::json ChunkFails(int chunk) {
  return {{"requests", {{{"kind", "downloadFirmware"}, {"chunk", chunk}, {"occurrence", 1}, {"times", 1}, {"error", 31}}}}};
}

TEST(FaultReportsTest, EachFaultLeavesItsTextsAndCode) {
  struct Case {
    const char* name;
    nlohmann::json faults;
    bool reload;
    int code;
    const wchar_t* message;  // the worker's failure text ("" when it sets none)
    const wchar_t* logged;   // its error line
    const wchar_t* result;   // the final text
    bool written;            // firmware in both images before the fault
  };
  const Case cases[] = {
      {"unplugged in the middle of a download", {{"unplugAfterRequests", 1200}}, false, -1,
       L"Failed to update FW to Hub[0] in image 0", L"vUpdateFirmware image 0 Failed , pChildThreadInfo->ucTargetNumber[0]",
       L"Failed!!(-1)", false},
      {"a download chunk fails", ChunkFails(100), false, -1, L"Failed to update FW to Hub[0] in image 0",
       L"vUpdateFirmware image 0 Failed , pChildThreadInfo->ucTargetNumber[0]", L"Failed!!(-1)", false},
      {"an erase never finishes", {{"eraseNeverFinishes", true}}, false, -1, L"Failed to update config table in image 0",
       L"vWrRdConfiguration image 0 Failed , pChildThreadInfo->ucTargetNumber[0]", L"Failed!!(-1)", false},
      {"a wrong version after the reset", {{"returnWithOldVersion", true}}, true, -7, L"",
       L"try iRetry = 4, ucTargetNumber[0], Reload Version Check Failed[221117150104] fail, "
       L"pFWUpdateDlg->m_strCurFileFWVer[230830150104]",
       L"Failed!!(-7)", true},
      {"no return after the reset", {{"noReturnAfterReset", true}}, true, -7,
       L"ucTargetNumber[0], reload Hub Time Out!!! , dwErrorCode : ", L"ucTargetNumber[0], reload Hub Time Out!!! ",
       L"Failed!!(-7)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json patch = nlohmann::json::object();
    if (c.reload) patch["resources"] = IniResource({{"EnableRelinkAfterFWUpg", "1"}});
    RunPc pc(RootHubs(1, {{"faults", c.faults}}), patch);
    EXPECT_EQ(pc.Run(L"/DBG 3 /SILENT"), c.code);
    // The reload's time-out text ends with the system error of the moment.
    EXPECT_EQ(pc.Dlg().strResultMessage().substr(0, std::wcslen(c.message)), c.message);
    EXPECT_TRUE(pc.Logged(c.logged));
    EXPECT_EQ(pc.ResultText(), c.result);
    const HubListEntry& hub = pc.Dlg().m_HubList.entry[0];
    EXPECT_EQ(hub.m_bUpdateFWResult.load(), c.written ? 1 : 0);
    EXPECT_EQ(hub.m_bReloadFWResult.load(), 0);
    EXPECT_TRUE(pc.Logged(L"Final result bAllPass [0]"));
    EXPECT_EQ(pc.Dlg().m_Model.Get(dlg::kIdRowProgress[0]).progress.barColour, kRed);
    EXPECT_EQ(pc.Machine().RestartCount(), 0);
    EXPECT_TRUE(pc.BoxTexts().empty());
  }
}

TEST(FaultReportsTest, UnreadableImage0TableGivesWayToImage1s) {
  // The first read of image 0's table fails (a table that stays unreadable
  // could not be read back after its write, and fails the update).
  RunPc pc(RootHubs(1, {{"faults", {{"requests", {{{"kind", "flashRead"}, {"occurrence", 1}, {"times", 1}, {"error", 31}}}}}}}));
  std::vector<uint8_t> table1 = pc.Image("hub0", 1);
  table1.resize(256);
  EXPECT_EQ(pc.Run(L"/DBG 3 /SILENT"), 0);
  EXPECT_TRUE(pc.Logged(L"Read Config from Device[0] Fail. Try to read config from image 1!"));
  EXPECT_FALSE(pc.Logged(L"Use Korvane default config!"));
  for (int image : {0, 1}) {
    std::vector<uint8_t> table = pc.Image("hub0", image);
    table.resize(256);
    EXPECT_EQ(table, table1) << "image " << image;
  }
  EXPECT_EQ(pc.ResultText(), L"Pass!!\nPlease AC POWER OFF!");
  EXPECT_EQ(pc.Dlg().m_Model.Get(dlg::kIdRowProgress[0]).progress.barColour, kGreen);
}

TEST(FaultReportsTest, OneFailedHubFailsTheRunAndKeepsTheOthersResults) {
  // hub1's download fails; hub0 and hub2 are written. The failed hub alone
  // is reported so, and the run as a whole fails.
  nlohmann::json hubs = RootHubs(3);
  hubs[1]["faults"] = ChunkFails(5);
  RunPc pc(hubs);
  EXPECT_EQ(pc.Run(L"/DBG 3 /SILENT"), -1);
  auto& list = pc.Dlg().m_HubList;
  EXPECT_EQ(list.entry[0].m_bUpdateFWResult.load(), 1);
  EXPECT_EQ(list.entry[1].m_bUpdateFWResult.load(), 0);
  EXPECT_EQ(list.entry[2].m_bUpdateFWResult.load(), 1);
  EXPECT_EQ(pc.Dlg().m_Model.Get(dlg::kIdRowProgress[1]).progress.barColour, kRed);
  EXPECT_EQ(pc.Dlg().m_Model.Get(dlg::kIdRowProgress[2]).progress.barColour, kGreen);
  EXPECT_TRUE(pc.Logged(L"Update FW failed[1], m_bUpdateFWResult [0]"));
  EXPECT_EQ(pc.ResultText(), L"Failed!!(-1)");
  EXPECT_EQ(pc.Machine().RestartCount(), 0);
  auto download = pc.DownloadFile();
  for (const char* hub : {"hub0", "hub2"}) {
    auto area = pc.Image(hub, 1);
    EXPECT_TRUE(std::equal(download.begin(), download.end(), area.begin() + 256)) << hub;
  }
}

}  // namespace
