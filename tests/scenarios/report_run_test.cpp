// The run modes that check or report instead of updating, run by the real
// program as a process: "/C", "/C ... /E", "/O" and "/I".
#include <gtest/gtest.h>

#include "tests/support/program_run.h"

namespace {

using testsupport::RootHubs;
using testsupport::RunMachine;
using testsupport::RunOutcome;

constexpr const char* kDownloadFile = "C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin";

class ReportRunTest : public testsupport::ProgramRunTest {};

TEST_F(ReportRunTest, VersionCheckPassesAndFailsWithoutWriting) {
  struct Case {
    const char* version;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"2211_1715_0104", 0, "The Hub[0] FW Check PASS \n"},
      {"230830150104", -1, "The Hub[0] FW Check FAIL \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    RunOutcome run = Run(RunMachine(RootHubs(1)), {"/DOS", "/C", c.version});
    EXPECT_EQ(run.Code(), c.code);
    EXPECT_TRUE(run.OutHas(c.line)) << run.child.out;
    EXPECT_FALSE(run.OutHas("FW Update"));
    EXPECT_FALSE(run.state.Exists(kDownloadFile));
    EXPECT_EQ(run.state.RestartCount(), 0);
  }
}

TEST_F(ReportRunTest, AVersionCheckPassesOnlyWhenEveryHubMatches) {
  // One hub of two runs another version, the first or the last one.
  for (int other : {0, 1}) {
    SCOPED_TRACE(other);
    nlohmann::json hubs = RootHubs(2);
    hubs[other]["chip"]["runningVersion"] = "230830150104";
    RunOutcome run = Run(RunMachine(hubs), {"/DOS", "/C", testsupport::kOldVersion});
    EXPECT_EQ(run.Code(), -1) << run.child.out;
    EXPECT_TRUE(run.OutHas("The Hub[" + std::to_string(other) + "] FW Check FAIL \n"));
    EXPECT_TRUE(run.OutHas("The Hub[" + std::to_string(1 - other) + "] FW Check PASS \n"));
    EXPECT_TRUE(run.ErrHas("Error: the " + std::to_string(other) + "th Hub FW is not Match!!!"));
  }
}

TEST_F(ReportRunTest, ExportWritesEachHubsSpiRom) {
  RunOutcome run = Run(RunMachine(RootHubs(2)), {"/DOS", "/C", testsupport::kOldVersion, "/E"});
  ASSERT_EQ(run.Code(), 0) << run.child.out;
  for (int hub = 0; hub < 2; ++hub) {
    SCOPED_TRACE(hub);
    auto file = run.state.File("C:\\TLXTool\\TLXFW_Temp\\TLX508xFW[" + std::to_string(hub) + "].bin");
    ASSERT_TRUE(file.has_value());
    // The configuration table, then the download file of image 0 as it is
    // in the flash: N + 260 bytes in all.
    auto image0 = run.state.Image("hub" + std::to_string(hub), 0);
    size_t n = image0[256] | image0[257] << 8;
    ASSERT_EQ(file->size(), n + 260);
    EXPECT_TRUE(std::equal(file->begin(), file->end(), image0.begin()));
  }
  EXPECT_FALSE(run.state.Exists(kDownloadFile));  // nothing was written to the hubs
}

TEST_F(ReportRunTest, AnExportThatWroteNoFileFailsTheRun) {
  // Hub 1's export goes wrong, hub 0's does not: the run fails, hub 0's file
  // is whole and hub 1 leaves no file that could pass for its SPI-ROM.
  auto flashRead = [](nlohmann::json effect) {
    nlohmann::json rule = {{"kind", "flashRead"}, {"occurrence", 20}, {"times", 1}};
    rule.merge_patch(effect);
    return nlohmann::json{{"faults", {{"requests", {rule}}}}};
  };
  struct Case {
    const char* name;
    nlohmann::json hub1;     // merged into hub 1
    nlohmann::json machine;  // merged into the machine
  };
  const nlohmann::json none = nlohmann::json::object();
  const Case cases[] = {
      {"file refused", none, {{"faults", {{"writeErrors", {"*\\TLX508xFW?1?.bin"}}}}}},
      {"disk full", none, {{"faults", {{"writeErrors", {{{"path", "*\\TLX508xFW?1?.bin"}, {"room", 1000}}}}}}}},
      {"a firmware read fails", flashRead({{"error", 31}}), none},
      {"a firmware read answers short", flashRead({{"replyBytes", 10}}), none},
      {"table of image 0 unreadable", {{"faults", {{"unreadableConfig", {0}}}}}, none},
      {"image 0 erased", {{"chip", {{"images", {"blank", "running"}}}}}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json hubs = RootHubs(2);
    hubs[1].merge_patch(c.hub1);
    nlohmann::json machine = RunMachine(hubs);
    machine.merge_patch(c.machine);
    RunOutcome run = Run(machine, {"/DOS", "/C", testsupport::kOldVersion, "/E"});
    EXPECT_EQ(run.Code(), -1) << run.child.out;
    EXPECT_TRUE(run.OutHas("The Hub[0] FW Check PASS \n"));
    EXPECT_TRUE(run.OutHas("The Hub[1] FW Check FAIL \n"));
    auto file = run.state.File("C:\\TLXTool\\TLXFW_Temp\\TLX508xFW[0].bin");
    ASSERT_TRUE(file.has_value());
    auto image0 = run.state.Image("hub0", 0);
    EXPECT_EQ(file->size(), (image0[256] | image0[257] << 8) + 260u);
    EXPECT_FALSE(run.state.Exists("C:\\TLXTool\\TLXFW_Temp\\TLX508xFW[1].bin"));
  }
}

TEST_F(ReportRunTest, VersionFileListsEveryHub) {
  nlohmann::json hubs = RootHubs(2);
  hubs[1]["chip"]["runningVersion"] = "001108160000";
  RunOutcome run = Run(RunMachine(hubs), {"/DOS", "/O"});
  EXPECT_EQ(run.Code(), 0);
  auto file = run.state.File("C:\\TLXTool\\TlxHubVersion.txt");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(std::string(file->begin(), file->end()), "0:221117150104\r\n1:001108160000\r\n");
  EXPECT_EQ(run.state.RestartCount(), 0);
}

TEST_F(ReportRunTest, SerialNumberComparison) {
  auto serial = [](const char* text) {
    return nlohmann::json{{"usb3", {{"serial", text}}}, {"usb2", {{"serial", text}}}};
  };
  struct Case {
    const char* name;
    nlohmann::json hubs;
    int code;
  };
  nlohmann::json same = RootHubs(2), different = RootHubs(2);
  same[0].merge_patch(serial("ABC123"));
  same[1].merge_patch(serial("abc123"));
  different[0].merge_patch(serial("ABC123"));
  different[1].merge_patch(serial("ABC124"));
  // Hubs that give no number: none in their descriptors, or the filter
  // driver's string requests fail. Nothing was compared, so nothing passed.
  const nlohmann::json none = {{"usb3", {{"serial", nullptr}}}, {"usb2", {{"serial", nullptr}}}};
  const nlohmann::json unreadable = {{"faults", {{"requests", {{{"kind", "stringDescriptor"}, {"error", 31}}}}}}};
  const Case cases[] = {
      {"one hub", RootHubs(1), -1},
      {"two hubs, same number", same, 0},
      {"two hubs, other numbers", different, -1},
      {"two hubs without numbers", RootHubs(2, none), -1},
      {"two hubs whose numbers cannot be read", RootHubs(2, unreadable), -1},
      // One hub that takes no identification mark is listed once per half:
      // compared with itself it must not pass.
      {"one hub listed as two", RootHubs(1, {{"chip", {{"registerCommands", "old"}}}}), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome run = Run(RunMachine(c.hubs), {"/SILENT", "/I"});
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.Code(), c.code);
    EXPECT_FALSE(run.state.Exists(kDownloadFile));
    EXPECT_EQ(run.state.RestartCount(), 0);
  }
}

}  // namespace
