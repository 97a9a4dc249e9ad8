// Whole runs of the real program as a process on the paths where it fails:
// what a station or a script sees is the exit code and the console, and what
// the PC keeps afterwards.
#include <gtest/gtest.h>

#include "tests/support/program_run.h"

namespace {

using testsupport::RootHubs;
using testsupport::RunMachine;
using testsupport::RunOutcome;

constexpr const char* kUsbClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\TALXFILTER";
constexpr const char* kDevcon = "C:\\TLXTool\\devconAMD64.exe";
constexpr const char* kUserFile = "the user's own notes, not firmware";

class FailurePathsTest : public testsupport::ProgramRunTest {
 protected:
  // The filter driver and its device console program are gone again.
  static void ExpectDriverPackageRemoved(const testsupport::SavedState& state) {
    auto filters = state.MultiSz(kUsbClassKey, "UpperFilters");
    EXPECT_EQ(std::count(filters.begin(), filters.end(), "TALXFILTER"), 0);
    EXPECT_FALSE(state.Dword(kServiceKey, "Start").has_value());
    EXPECT_FALSE(state.Exists(kDevcon));
  }
};

TEST_F(FailurePathsTest, AnUnusableDumpEndsWithAFailureCodeAndCleansUp) {
  // Five bytes cannot hold a dump's trailer: no run can start. It used to
  // end with 0 and leave the driver registered and the device console
  // program in the program folder.
  nlohmann::json machine = RunMachine(RootHubs(1));
  machine["files"] = {{{"path", "C:\\TLXTool\\TLX508xFW.bin"}, {"text", "short"}}};
  for (const char* mode : {"/DOS", "/SILENT"}) {
    SCOPED_TRACE(mode);
    RunOutcome run = Run(machine, {mode, "/A", "/U", "TLX508XFW.BIN"});
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.Code(), -14);
    ExpectDriverPackageRemoved(run.state);
    EXPECT_TRUE(run.state.Exists("C:\\TLXTool\\TLX508xFW.bin"));  // the user's file stays
    EXPECT_EQ(run.state.ResetCount("hub0"), 0u);
  }
}

TEST_F(FailurePathsTest, AConfigurationThatCannotBeLoadedFailsEveryModeWithoutWaiting) {
  // A write-protected program folder (the INI file cannot be written) and a
  // missing INI payload: "/SILENT /A" used to end with 0 and say nothing.
  const nlohmann::json faults[] = {
      {{"faults", {{"writeErrors", {"C:\\TLXTool\\*"}}}}},
      {{"resources", {{{"type", "INI"}, {"id", 138}, {"remove", true}}}}},
  };
  for (const nlohmann::json& fault : faults) {
    for (std::vector<std::string> args : {std::vector<std::string>{"/SILENT", "/A"}, {"/SILENT"}, {"/DOS"}, {}}) {
      SCOPED_TRACE(fault.dump() + " " + testing::PrintToString(args));
      nlohmann::json machine = RunMachine(RootHubs(1));
      machine.merge_patch(fault);
      RunOutcome run = Run(machine, args);
      ASSERT_TRUE(run.child.exited);
      EXPECT_FALSE(run.child.timedOut);
      EXPECT_EQ(run.Code(), -1);
      const bool console = !args.empty() && args[0] == "/DOS";
      EXPECT_EQ(run.child.err, console ? "Message: Load Ini File failed, strItemName[],strItemValue[] \n" : "");
      EXPECT_FALSE(run.state.Exists("C:\\TLXTool\\TLX508xFWUpg.ini"));
      EXPECT_FALSE(run.state.Exists(kDevcon));
      EXPECT_EQ(run.state.ResetCount("hub0"), 0u);
    }
  }
}

TEST_F(FailurePathsTest, AUsersFileNamedLikeTheToolsFilesIsNeitherOverwrittenNorDeleted) {
  // A file named like the carried image, or like the image a dump is turned
  // into, in the program folder: it used to be overwritten and then deleted
  // by a run that never named it.
  const std::vector<uint8_t> notes(kUserFile, kUserFile + std::string(kUserFile).size());
  auto image = testsupport::CarriedImage();
  image.resize(40000);
  std::vector<uint8_t> dump = image;
  const uint8_t trailer[] = {0x23, 0x08, 0x30, 0x15, 0x01, 0x04, 0};
  dump.insert(dump.end(), std::begin(trailer), std::end(trailer));
  dump.resize(image.size() + 57, 0);
  struct Case {
    const char* name;
    const char* userFile;
    std::vector<std::string> args;
    std::vector<uint8_t> written;  // the image the hub gets
  };
  const Case cases[] = {
      {"carried image", "C:\\TLXTool\\230830_15_01_04.bin", {"/DOS", "/A"}, testsupport::CarriedImage()},
      {"dump", "C:\\TLXTool\\230830150104.bin", {"/DOS", "/A", "/U", "TLX508xFW.bin"}, image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json machine = RunMachine(RootHubs(1));
    machine["files"] = {{{"path", c.userFile}, {"host", PutHostFile("notes.txt", notes)}},
                        {{"path", "C:\\TLXTool\\TLX508xFW.bin"}, {"host", PutHostFile("dump.bin", dump)}}};
    RunOutcome run = Run(machine, c.args);
    ASSERT_EQ(run.Code(), 0) << run.child.out << run.child.err;
    EXPECT_EQ(run.state.File(c.userFile), notes);
    // The hub got the tool's image, not the user's file; the tool's copy is gone.
    auto download = run.state.File("C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin");
    ASSERT_TRUE(download.has_value());
    ASSERT_GE(download->size(), c.written.size() + 2);
    EXPECT_TRUE(std::equal(c.written.begin(), c.written.end(), download->begin() + 2));
    for (const char* copy : {"C:\\TLXTool\\TLXFW_Temp\\230830_15_01_04.bin", "C:\\TLXTool\\TLXFW_Temp\\230830150104.bin"})
      EXPECT_FALSE(run.state.Exists(copy)) << copy;
  }
}

TEST_F(FailurePathsTest, EveryConsoleFailureGivesItsReasonOnStandardError) {
  // "/DOS" used to explain nothing: the reason was in a message box the mode
  // suppresses. Each case: the exit code and the one line on standard error.
  struct Case {
    const char* name;
    nlohmann::json patch;
    std::vector<std::string> args;
    int code;
    std::string line;
    int hubs = 1;
  };
  std::vector<uint8_t> tooLarge(70000, 0xFF);
  const Case cases[] = {
      {"bad version", nlohmann::json::object(), {"/DOS", "/C", "1234"}, -10, "Error: Please Input Correctly FW Version!!! \n"},
      {"missing file", nlohmann::json::object(), {"/DOS", "/U", "NONE.BIN"}, -10, "Error: Input FW File is not exist!!! \n"},
      {"both PIDs", nlohmann::json::object(), {"/DOS", "/P3", "0570", "/P2", "0571"}, -10, "Error: You can not check /P3 /P2 at the same time!!! \n"},
      {"invalid image",
       {{"files", {{{"path", "C:\\TLXTool\\BIG.BIN"}, {"host", PutHostFile("big.bin", tooLarge)}}}}},
       {"/DOS", "/U", "BIG.BIN"}, -14, "Error: Invalid FW File\n"},
      {"device console program", {{"faults", {{"writeErrors", {"C:\\TLXTool\\devcon*"}}}}}, {"/DOS", "/A"}, -5,
       "Error: extra necessary files failed!!\n"},
      {"driver installation",
       {{"filterDriver", {{"installed", false}}}, {"faults", {{"processStartErrors", {{"rundll32.exe", 2}}}}}},
       {"/DOS", "/A"}, -20, "Error: Please install Korvane Filter Driver !!\n"},
      {"driver file", {{"filterDriver", {{"registered", true}, {"file", false}}}}, {"/DOS", "/A"}, -20,
       "Error: Can not find Korvane Filter Driver !!\n"},
      {"no hub", nlohmann::json::object(), {"/DOS", "/A"}, -4, "Error: Can't Find TLX508x Hub Controller in current platform\n", 0},
      {"more hubs than one run updates", nlohmann::json::object(), {"/DOS", "/A"}, -1,
       "Error: Found 9 TALX Hubs, but one run can update at most 8 Hubs\n", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json machine = RunMachine(RootHubs(c.hubs));
    machine.merge_patch(c.patch);
    RunOutcome run = Run(machine, c.args);
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.Code(), c.code);
    EXPECT_EQ(run.child.err, c.line);
    EXPECT_FALSE(run.OutHas(c.line));  // standard output is as it was
  }
}

TEST_F(FailurePathsTest, AFailedRunInTheConsoleSaysWhy) {
  // A check against another version fails in the worker: one line with the
  // run's own words, whatever they are.
  RunOutcome run = Run(RunMachine(RootHubs(1)), {"/DOS", "/C", testsupport::kImageVersion.c_str()});
  EXPECT_EQ(run.Code(), -1);
  ASSERT_EQ(std::count(run.child.err.begin(), run.child.err.end(), '\n'), 1) << run.child.err;
  EXPECT_EQ(run.child.err.rfind("Error: ", 0), 0u) << run.child.err;
}

TEST_F(FailurePathsTest, TheHubNumberTheStationExpects) {
  // "/N" was read and stored but changed nothing.
  struct Case {
    const char* number;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {"2", 0, ""},
      {"1", -4, "Error: Hub number mismatch: /N expects 1, found 2\n"},
      {"3", -4, "Error: Hub number mismatch: /N expects 3, found 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    RunOutcome run = Run(RunMachine(RootHubs(2)), {"/DOS", "/A", "/N", c.number});
    ASSERT_TRUE(run.child.exited);
    EXPECT_EQ(run.Code(), c.code) << run.child.out;
    const bool updated = c.code == 0;
    if (!updated) {
      EXPECT_EQ(run.child.err, c.line);
    }
    // A mismatch fails before anything is written.
    EXPECT_EQ(run.state.Exists("C:\\TLXTool\\TLXFW_Temp\\TempBinData.bin"), updated);
    const auto carried = testsupport::CarriedImage();
    for (const char* hub : {"hub0", "hub1"}) {
      auto area = run.state.Image(hub, 1);
      EXPECT_EQ(std::equal(carried.begin(), carried.begin() + 1024, area.begin() + 258), updated) << hub;
    }
    EXPECT_EQ(run.state.RestartCount(), updated ? 1 : 0);
    ExpectDriverPackageRemoved(run.state);
  }
}

TEST_F(FailurePathsTest, APartialScenarioRunsOnTheBuiltInMachinesOtherSections) {
  // Only the program's place: the built-in USB tree, registry and driver
  // state stay, so the tool finds and updates the built-in hubs. A partial
  // file used to leave a machine without a USB tree (-4).
  nlohmann::json machine = {{"processes", {"explorer.exe"}}};
  RunOutcome run = Run(machine, {"/DOS", "/A"});
  EXPECT_EQ(run.Code(), 0) << run.child.out << run.child.err;
  EXPECT_TRUE(run.OutHas("Find 2 TALX Hub")) << run.child.out;
  EXPECT_EQ(run.state.RestartCount(), 1);
}

}  // namespace
