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
      EXPECT_FALSE(run.state.Exists("C:\\TLXTool\\TLX508xFWUpg.ini"));
      EXPECT_FALSE(run.state.Exists(kDevcon));
      EXPECT_EQ(run.state.ResetCount("hub0"), 0u);
    }
  }
}

}  // namespace
