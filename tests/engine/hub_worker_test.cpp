// The per-hub worker on a simulated PC, in the test's own process: the port
// set-up, where the configuration table comes from, hubs refused or failing
// their check, the reset-turn time-outs and a worker given up on.
#include <gtest/gtest.h>

#include "base/wide_text.h"
#include "engine/firmware_image.h"
#include "tests/support/program_run.h"
#include "tests/support/run_pc.h"

namespace {

using testsupport::RootHubs;
using testsupport::RunPc;

constexpr const wchar_t* kUpdate = L"/DBG 3 /A";

TEST(HubWorkerTest, PortSetUpRewritesTheSixPortRegisters) {
  RunPc pc(RootHubs(1, {{"chip", {{"registers", {{"0x3601", 0x7F}, {"0x3611", 0x00}, {"0x3621", 0xC1},
                                                  {"0x3000", 0xFF}, {"0x3100", 0x04}, {"0x3200", 0x00}}}}}}));
  ASSERT_TRUE(pc.PrepareWorkers(kUpdate));
  pc.RunWorkers(1);
  auto& chip = pc.Chip("hub0");
  EXPECT_EQ(chip.Register(0x3601), 0xBF);  // bits 7..6 become 10
  EXPECT_EQ(chip.Register(0x3611), 0x80);
  EXPECT_EQ(chip.Register(0x3621), 0x81);
  EXPECT_EQ(chip.Register(0x3000), 0xFB);  // bit 2 cleared
  EXPECT_EQ(chip.Register(0x3100), 0x00);
  EXPECT_EQ(chip.Register(0x3200), 0x00);
}

TEST(HubWorkerTest, ConfigurationTableFromImage1OrTheDefault) {
  struct Case {
    const char* name;
    int unreadable;  // table reads that fail
    bool defaultTable;
  };
  // The first read of a table fails, or the first of each image's; a table
  // that stays unreadable cannot be read back after its write either.
  const Case cases[] = {{"image 0 unreadable", 1, false}, {"both unreadable", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunPc pc(RootHubs(1, {{"faults", {{"requests", {{{"kind", "flashRead"}, {"occurrence", 1}, {"times", c.unreadable},
                                                    {"error", 31}}}}}}}));
    std::vector<uint8_t> before = pc.Image("hub0", 1);
    ASSERT_TRUE(pc.PrepareWorkers(kUpdate));
    pc.RunWorkers(1);
    EXPECT_EQ(pc.Dlg().m_HubList.entry[0].m_bUpdateFWResult.load(), 1);
    std::vector<uint8_t> expected(before.begin(), before.begin() + 256);
    if (c.defaultTable) {
      expected.assign(pc.Utility().m_ucConfigBuffer.begin(), pc.Utility().m_ucConfigBuffer.end());
      EXPECT_EQ(expected[0x84] | expected[0x85] << 8, 0x3A9E);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&expected[0x18])), "Korvane");
      EXPECT_EQ(expected[0xFE], 0xAA);
      EXPECT_TRUE(pc.Logged(L"Read Config from Device[0] Fail. Use Korvane default config!"));
    }
    for (int image : {0, 1}) {
      auto area = pc.Image("hub0", image);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), area.begin())) << "image " << image;
    }
  }
}

TEST(HubWorkerTest, RefusedHubIsNotWrittenAndDoesNotHoldUpTheOthers) {
  // Revision 0x01 is a TLX508xA1, which takes no image newer than 120621000000.
  nlohmann::json hubs = RootHubs(2);
  hubs[0]["chip"]["revision"] = "0x01";
  RunPc pc(hubs);
  std::vector<uint8_t> before = pc.Image("hub0", 0);
  ASSERT_TRUE(pc.PrepareWorkers(L"/DOS /A /DBG 3"));
  pc.RunWorkers(2);
  EXPECT_EQ(pc.Image("hub0", 0), before);
  EXPECT_EQ(pc.Dlg().m_HubList.entry[0].m_bUpdateFWResult.load(), 0);
  EXPECT_EQ(pc.Dlg().strResultMessage(), L" Firmware too new to update to current controller!![0]");
  EXPECT_EQ(pc.Dlg().m_HubList.entry[1].m_bUpdateFWResult.load(), 1);
  std::string console = pc.Machine().ConsoleText();
  EXPECT_NE(console.find("The Hub[0] FW Update FAIL \n"), std::string::npos);
  EXPECT_NE(console.find("Target Hub[01] >FW Update.....\tPASS \n"), std::string::npos);
  EXPECT_EQ(pc.Dlg().m_Model.Get(dlg::kIdRowProgress[0]).progress.barColour, dlg::Rgb(250, 50, 50));
  EXPECT_EQ(pc.Dlg().m_Model.Get(dlg::kIdRowProgress[1]).progress.barColour, dlg::Rgb(50, 250, 50));
}

TEST(HubWorkerTest, FailedCheckWritesNothing) {
  RunPc pc(RootHubs(1));
  std::vector<uint8_t> before = pc.Image("hub0", 0);
  ASSERT_TRUE(pc.PrepareWorkers(L"/DBG 3 /C 230830150104 /U 230830_15_01_04.bin"));
  pc.RunWorkers(1);
  const HubListEntry& entry = pc.Dlg().m_HubList.entry[0];
  EXPECT_EQ(entry.m_bChkFWResult.load(), 0);
  EXPECT_EQ(entry.m_bUpdateFWResult.load(), 0);
  EXPECT_EQ(pc.Dlg().strResultMessage(), L"the 0th Hub FW is not Match!!!");
  EXPECT_EQ(pc.Image("hub0", 0), before);
}

TEST(HubWorkerTest, ResetTurnTimesOutAfter40sOr140sForOldFirmware) {
  struct Case {
    const wchar_t* version;
    uint64_t limitMs;
  };
  const Case cases[] = {{L"221117150104", 40000}, {L"121030000000", 140000}, {L"111117000000", 140000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << wtext::Narrow(c.version));
    RunPc pc(RootHubs(1), {{"resources", testsupport::IniResource({{"EnableRelinkAfterFWUpg", "1"}})}});
    ASSERT_TRUE(pc.PrepareWorkers(kUpdate));
    pc.Dlg().m_HubList.entry[0].m_strFWVersion = c.version;
    pc.Utility().m_MaxHubDepth = 9;  // no hub is ever released
    uint64_t start = pc.Machine().NowMs();
    pc.RunWorkers(1);
    uint64_t waited = pc.Machine().NowMs() - start;
    EXPECT_GT(waited, c.limitMs);
    EXPECT_LT(waited, c.limitMs + 30000);  // the update itself takes seconds
    EXPECT_EQ(pc.Dlg().m_iRet.load(), -9);
    EXPECT_EQ(pc.Dlg().strResultMessage(), L"Hub[0] No responesed, Time out!!!");
    EXPECT_EQ(pc.Dlg().m_HubList.entry[0].m_bUpdateFWResult.load(), 1);  // both images were written
    EXPECT_EQ(pc.Chip("hub0").ResetCount(), 0u);
  }
}

TEST(HubWorkerTest, StoppedWorkerEndsAtOnceAndLeavesItsLocks) {
  RunPc pc(RootHubs(1), {{"resources", testsupport::IniResource({{"EnableRelinkAfterFWUpg", "1"}})}});
  ASSERT_TRUE(pc.PrepareWorkers(L"/DOS /A /DBG 3"));
  pc.Utility().m_MaxHubDepth = 9;  // it waits for a reset turn that never comes
  auto& dlg = pc.Dlg();
  dlg.vPrepareWorkerOptions();
  ChildThreadInfo& record = dlg.m_ChildThreadInfo[0];
  record.ucTargetCount = 1;
  record.stop.Arm();
  record.ucThreadState = childstate::kStarted;
  auto worker = os::Env().StartThread([&record] { ChildThreadFun(&record); });
  // A worker whose update fails finishes instead of waiting: no endless wait then.
  while (record.ucThreadState != childstate::kResetReady && record.ucThreadState != childstate::kFinished)
    os::Env().Sleep(100);
  ASSERT_EQ(record.ucThreadState.load(), childstate::kResetReady);
  uint64_t asked = pc.Machine().NowMs();
  record.stop.Request();
  ASSERT_TRUE(worker->Join(os::kInfinite));
  EXPECT_LT(pc.Machine().NowMs() - asked, 1000u);
  EXPECT_EQ(record.ucThreadState.load(), childstate::kFinished);
  // What the main update thread reported stays as it was.
  EXPECT_EQ(dlg.m_iRet.load(), 0);
  EXPECT_EQ(dlg.strResultMessage(), L"");
  EXPECT_EQ(pc.Machine().ConsoleText().find("The Hub[0] FW Update"), std::string::npos);
  // Every lock it took is free again.
  for (os::Lock* lock : {pc.Utility().m_ThreadCriticalSection.get(), pc.Utility().m_UpdateFirmwareCriticalSection.get(),
                         pc.Utility().m_EnumCriticalSection.get()}) {
    auto other = os::Env().StartThread([lock] {
      lock->Enter();
      lock->Leave();
    });
    EXPECT_TRUE(other->Join(os::kInfinite));
  }
}

}  // namespace
