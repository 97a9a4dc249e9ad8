// Start-up of the built program on small simulated PCs: the driver is
// installed on a machine without it and stays for the next start, and the
// start-up failures end the process with their exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/sim_pc.h"

namespace {

namespace fs = std::filesystem;

// This scenario file describes the child program's machine. Machine() writes a patched copy of it
// into the test folder.
const std::string kMachine = std::string(TLX_SOURCE_DIR) + "/tests/app/scenarios/startup_pc.json";
const std::string kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
const std::string kDriverFile = "C:\\Windows\\System32\\drivers\\vudovezovire.sys";

// The strings of a REG_MULTI_SZ value as the state file holds it (UTF-16LE in hex).
std::vector<std::string> MultiSz(const nlohmann::json& value) {
  // Each UTF-16LE code unit takes four hex digits, low byte first, so swapping the two pairs gives
  // the unit: "5400" becomes 0x0054. A zero unit starts a new string.
  std::string hex = value.at("hex").get<std::string>();
  std::vector<std::string> strings(1);
  // The condition i + 3 < size ignores a trailing chunk shorter than four digits.
  for (size_t i = 0; i + 3 < hex.size(); i += 4) {
    int unit = std::stoi(hex.substr(i + 2, 2) + hex.substr(i, 2), nullptr, 16);
    if (unit == 0) {
      strings.emplace_back();
    } else {
      strings.back().push_back(static_cast<char>(unit));
    }
  }
  while (!strings.empty() && strings.back().empty()) strings.pop_back();
  // Trailing empty strings made by the terminating zero units have already been popped, so
  // {"TALXFILTER"} compares equal.
  return strings;
}

class StartupProgramTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, so the state.json of one run cannot be read by
  // another test.
  void SetUp() override { folder = testsupport::FreshTempFolder("tlx-startup-test"); }
  void TearDown() override { fs::remove_all(folder); }

  // The fixture machine with `patch` merged into it.
  std::string Machine(const nlohmann::json& patch) {
    nlohmann::json scenario = nlohmann::json::parse(std::ifstream(kMachine));
    // merge_patch merges objects key by key and replaces any other value, arrays included, with
    // the patch's value.
    scenario.merge_patch(patch);
    std::string path = (folder / "machine.json").string();
    std::ofstream(path) << scenario.dump();
    return path;
  }
  // The child reads its machine description from TLX_SIM_MACHINE and writes its final simulated
  // state to TLX_SIM_STATE, which State() parses after the run.
  testsupport::ChildResult Run(const std::vector<std::string>& args, const std::string& machine = kMachine) {
    return testsupport::RunChild(TLX_PROGRAM, args,
                                 {{"TLX_SIM_MACHINE", machine}, {"TLX_SIM_STATE", (folder / "state.json").string()}});
  }
  nlohmann::json State() { return nlohmann::json::parse(std::ifstream(folder / "state.json")); }
  bool FileLeft(const std::string& path) {
    nlohmann::json state = State();
    for (const auto& item : state.at("files"))
      if (item.at("path") == path) return true;
    return false;
  }
  std::vector<std::string> UpperFilters() {
    nlohmann::json registry = State().at("registry");
    // A missing class key or a missing UpperFilters value both mean no filter is registered, and
    // this is returned as an empty list.
    if (!registry.contains(kClassKey) || !registry[kClassKey].contains("UpperFilters")) return {};
    return MultiSz(registry[kClassKey]["UpperFilters"]);
  }

  fs::path folder;
};

TEST_F(StartupProgramTest, AMachineWithoutTheDriverEndsWithItInstalled) {
  auto first = Run({"/DOS", "/A", "/UN", "/DBG", "3"});
  ASSERT_TRUE(first.exited) << first.err;
  // Neither start-up failure code may appear. The update run itself may end with any other code.
  EXPECT_NE(first.SignedCode(), -20);
  EXPECT_NE(first.SignedCode(), -5);
  // The installer's trace goes to standard error, so finding this text proves that an installation
  // happened.
  EXPECT_NE(first.err.find("InstallFilterDriver ["), std::string::npos);
  EXPECT_EQ(UpperFilters(), std::vector<std::string>{"TALXFILTER"});
  EXPECT_TRUE(State().at("registry").contains("SYSTEM\\CurrentControlSet\\Services\\TALXFILTER"));
  EXPECT_TRUE(FileLeft(kDriverFile));

  // The next start finds it registered and at the carried version.
  auto second = Run({"/DOS", "/A", "/UN", "/DBG", "3"});
  ASSERT_TRUE(second.exited) << second.err;
  // The second start must not install again, because the driver is now registered.
  EXPECT_EQ(second.err.find("InstallFilterDriver ["), std::string::npos);
  EXPECT_EQ(UpperFilters(), std::vector<std::string>{"TALXFILTER"});
}

TEST_F(StartupProgramTest, AFailedInstallationEndsWithMinus20) {
  // Making rundll32.exe fail to start turns the installation into Launch_INF's -1, and the process
  // then ends with -20.
  auto machine = Machine({{"faults", {{"processStartErrors", {{"rundll32.exe", 2}}}}}});
  auto result = Run({"/A", "/DBG", "3"}, machine);
  ASSERT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.SignedCode(), -20);
  EXPECT_NE(result.err.find("Launch_INF failed[-1],"), std::string::npos);
  EXPECT_NE(result.err.find("iExitcode[ -20]"), std::string::npos);
  EXPECT_TRUE(UpperFilters().empty());
  // Even on this early failure, the end steps remove the image the tool wrote.
  EXPECT_FALSE(FileLeft("C:\\TLXTool\\230830_15_01_04.bin"));  // the carried image is cleaned up
}

TEST_F(StartupProgramTest, AFailedDeviceConsoleWriteEndsWithMinus5) {
  auto machine = Machine({{"faults", {{"writeErrors", {"C:\\TLXTool\\devcon*"}}}}});
  auto result = Run({"/A"}, machine);
  ASSERT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.SignedCode(), -5);
  // The shell sees -5 as an unsigned byte: 256 - 5 = 251.
  EXPECT_EQ(result.shellStatus, 251);
  EXPECT_TRUE(UpperFilters().empty());  // the driver was not touched
}

TEST_F(StartupProgramTest, TheInstanceCheckEndsTheOtherCopy) {
  // A second process with the tool's name and pid 4400 exists before the start. After the run, the
  // saved state must list neither that name nor that pid.
  auto machine = Machine({{"filterDriver", {{"installed", true}}},
                          {"processes", {"explorer.exe", {{"name", "7316FWUpgradeTool.exe"}, {"pid", 4400}}}}});
  auto result = Run({"/DOS", "/A", "/UN"}, machine);
  ASSERT_TRUE(result.exited) << result.err;
  nlohmann::json state = State();
  for (const auto& process : state.at("processes")) {
    EXPECT_NE(process.at("name"), "7316FWUpgradeTool.exe");
    EXPECT_NE(process.at("pid"), 4400);
  }
}

}  // namespace
