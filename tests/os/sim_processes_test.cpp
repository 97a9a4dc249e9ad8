/*
 * Drives the simulated machine's process table and its program launches: listing and ending
 * processes, running the device console against a scripted device provider, where a program is
 * looked for, scripted start errors and faults, and device calls passed on to providers. FakeHubs
 * is added as a provider after the fixture builds and installs the machine. It records the hub
 * restarts and state changes the machine asks of it, so a test can check what a launch did to the
 * devices. Failed starts are recorded too and read back through ProcessRuns.
 */
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace os::sim {
namespace {

using testing::SimMachineTest;
using testing::Span;

// A stand-in for the USB world: knows hardware ids and counts restarts.
class FakeHubs : public DeviceProvider {
 public:
  explicit FakeHubs(std::vector<std::wstring> ids) : ids_(std::move(ids)) {}
  // Opening always fails, so OpenDevice on any path ends in kFileNotFound.
  std::unique_ptr<Device> Open(const std::wstring&, uint32_t*) override { return nullptr; }
  // Adds one interface whatever class is asked for, which is why the device interface list has
  // exactly one entry.
  void AppendInterfaces(const std::wstring&, std::vector<DeviceInterface>& out) override {
    out.push_back({L"\\\\?\\usb#fake", L"USB\\FAKE\\1"});
  }
  bool Property(const std::wstring& id, uint32_t, RegValue* value, uint32_t* error) override {
    if (id != L"USB\\FAKE\\1") return false;
    value->type = RegType::kDword;
    *error = 0;
    return true;
  }
  bool ChangeState(const std::wstring& id, uint32_t, StateChangeResult* result) override {
    if (id != L"USB\\FAKE\\1") return false;
    *result = {0, 0};
    ++stateChanges;
    return true;
  }
  // Counts exact matches against the ids given at construction and adds them to restarts, so an id
  // without the REV part, or any other id, adds 0.
  int RestartByHardwareId(const std::wstring& id) override {
    int n = 0;
    for (const auto& known : ids_) n += known == id;
    restarts += n;
    return n;
  }
  void SaveState(nlohmann::json& state) const override { state["fake"] = {{"restarts", restarts.load()}}; }

  std::atomic<int> restarts{0};
  int stateChanges = 0;

 private:
  std::vector<std::wstring> ids_;
};

class SimProcesses : public SimMachineTest {
 protected:
  SimMachine& MakeWithHubs(nlohmann::json scenario = SimMachine::DefaultScenario()) {
    auto& m = Make(std::move(scenario));
    hubs_ = std::make_shared<FakeHubs>(std::vector<std::wstring>{L"USB\\VID_3A9E&PID_0570&REV_0104"});
    m.AddProvider(hubs_);
    return m;
  }
  std::shared_ptr<FakeHubs> hubs_;
};

TEST_F(SimProcesses, TheToolIsListedWithItsOwnId) {
  auto scenario = SimMachine::DefaultScenario();
  // A bare name and an object are both accepted entries. The first reuses the tool's own name, so
  // only the pid tells it apart from the tool's process, which is appended last.
  scenario["processes"] = {"7316FWUpgradeTool.exe", {{"name", "locked.exe"}, {"canOpen", false}}};
  auto& m = Make(scenario);
  uint32_t error = 1;
  auto list = m.EnumProcesses(&error);
  ASSERT_TRUE(list);
  EXPECT_EQ(error, 0u);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].baseName, L"7316FWUpgradeTool.exe");
  EXPECT_NE((*list)[0].pid, m.CurrentProcessId());
  EXPECT_FALSE((*list)[1].canOpen);
  EXPECT_EQ(list->back().pid, m.CurrentProcessId());
  EXPECT_EQ(list->back().baseName, L"7316FWUpgradeTool.exe");

  // A process with canOpen false gives access denied, an unknown pid gives invalid parameter, and
  // ending another process succeeds and shrinks the list to two.
  EXPECT_EQ(m.TerminateProcess((*list)[1].pid, 0), err::kAccessDenied);
  EXPECT_EQ(m.TerminateProcess(999999, 0), err::kInvalidParameter);
  EXPECT_EQ(m.TerminateProcess((*list)[0].pid, 0), 0u);
  EXPECT_EQ(m.EnumProcesses(nullptr)->size(), 2u);
  uint32_t added = m.AddProcess(L"notepad.exe");
  EXPECT_EQ(m.EnumProcesses(nullptr)->back().pid, added);
}

TEST_F(SimProcesses, TerminatingItselfEndsTheProcessWithTheCode) {
  auto& m = Make();
  try {
    // The fixture traps process exits, so instead of ending the test run the machine throws
    // ProcessExit carrying the code.
    m.TerminateProcess(m.CurrentProcessId(), 0);
    FAIL() << "the process went on";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST_F(SimProcesses, EnumerationFaultIsReported) {
  auto scenario = SimMachine::DefaultScenario();
  scenario["faults"] = {{"enumProcessesError", 299}};
  auto& m = Make(scenario);
  uint32_t error = 0;
  EXPECT_FALSE(m.EnumProcesses(&error));
  EXPECT_EQ(error, 299u);
}

TEST_F(SimProcesses, DeviceConsoleRestartsTheHubNamedByItsHardwareId) {
  auto& m = MakeWithHubs();
  ASSERT_EQ(m.WriteFile(L"C:\\TLXTool\\devconAMD64.exe", Span("MZ"), true), 0u);
  ProcessLaunch launch;
  // The dot after TLXTool resolves away, as in the path tests. Through the shell the command line
  // is all arguments.
  launch.application = L"C:\\TLXTool.\\devconAMD64.exe";
  launch.commandLine = L"Restart USB\\VID_3A9E&PID_0570&REV_0104";
  launch.hidden = true;
  launch.viaShell = true;
  uint64_t before = m.NowMs();
  auto result = m.RunProcess(launch, 12'000'000);
  EXPECT_EQ(result.startError, 0u);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(hubs_->restarts.load(), 1);
  EXPECT_GT(m.NowMs(), before);  // a program run takes time on the machine's clock

  launch.commandLine = L"Restart USB\\VID_0000&PID_0000";
  result = m.RunProcess(launch, kInfinite);
  // An id no provider knows restarts nothing, and the device console exits with 1.
  EXPECT_EQ(result.exitCode, 1u);

  auto runs = m.ProcessRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].commandLine, L"Restart USB\\VID_3A9E&PID_0570&REV_0104");
  EXPECT_TRUE(runs[0].hidden);
  EXPECT_TRUE(runs[0].viaShell);
  EXPECT_TRUE(runs[0].finished);
  // The program's process is gone once it ended.
  const auto processes = m.EnumProcesses(nullptr).value();
  for (const auto& p : processes) EXPECT_NE(p.baseName, L"devconAMD64.exe");
}

TEST_F(SimProcesses, StartFailures) {
  auto scenario = SimMachine::DefaultScenario();
  // The key is upper case while the launches use devcon.exe, and it still applies, so the name
  // lookup ignores case.
  scenario["faults"] = {{"processStartErrors", {{"DEVCON.EXE", 1260}}}};
  auto& m = MakeWithHubs(scenario);
  ASSERT_EQ(m.WriteFile(L"C:\\TLXTool\\devcon.exe", Span("MZ"), true), 0u);
  struct Case {
    const wchar_t* commandLine;
    const wchar_t* workingDir;
    uint32_t startError;
  };
  // Every case fails before a program runs: a missing file in an existing folder gives
  // file-not-found, a missing folder path-not-found, a missing working folder a code of its own,
  // and an empty line file-not-found.
  const Case cases[] = {
      {L"unknown.exe /x", L"", err::kFileNotFound},
      {L"C:\\TLXTool\\devconAMD64.exe Restart X", L"", err::kFileNotFound},  // the file is missing
      {L".\\devconAMD64.exe Restart X", L"C:\\Nowhere", 267},
      {L"C:\\No\\devconAMD64.exe Restart X", L"", err::kPathNotFound},
      {L"C:\\TLXTool\\devcon.exe Restart X", L"", 1260},  // scripted refusal
      {L"", L"", err::kFileNotFound},
  };
  for (const auto& c : cases) {
    ProcessLaunch launch;
    launch.commandLine = c.commandLine;
    launch.workingDir = c.workingDir;
    auto result = m.RunProcess(launch, kInfinite);
    EXPECT_EQ(result.startError, c.startError) << std::string(c.commandLine, c.commandLine + wcslen(c.commandLine));
    EXPECT_FALSE(result.finished);
  }
  // Failed starts are still recorded, one run per case.
  EXPECT_EQ(m.ProcessRuns().size(), std::size(cases));
  EXPECT_EQ(hubs_->restarts.load(), 0);
}

TEST_F(SimProcesses, BareNamesAreFoundInTheProgramAndCurrentFoldersBeforeSystem32) {
  // CreateProcessW's search order: a copy planted beside the program or in
  // the current folder is the one that runs.
  struct Case {
    const wchar_t* planted;  // where a copy of rundll32.exe lies (empty: none)
    const wchar_t* image;
  };
  const Case cases[] = {
      {L"", L"C:\\Windows\\System32\\rundll32.exe"},
      {L"C:\\Work\\rundll32.exe", L"C:\\Work\\rundll32.exe"},
      {L"C:\\TLXTool\\rundll32.exe", L"C:\\TLXTool\\rundll32.exe"},
  };
  for (const Case& c : cases) {
    // Each case builds a new machine on the same host folder, so files from earlier cases remain;
    // that is why both planted spots are cleared first.
    auto& m = MakeWithHubs();
    m.CreateDirectory(L"C:\\Work");  // 183 when an earlier case made it
    ASSERT_EQ(m.SetCurrentDirectory(L"C:\\Work"), 0u);
    for (const wchar_t* copy : {L"C:\\Work\\rundll32.exe", L"C:\\TLXTool\\rundll32.exe"}) m.DeleteFile(copy);
    if (*c.planted) {
      ASSERT_EQ(m.WriteFile(c.planted, Span("MZ"), true), 0u);
    }
    ProcessLaunch bare;
    bare.commandLine = L"rundll32.exe setupapi,InstallHinfSection DefaultInstall 132 x.inf";
    // With the current folder at C:\Work, a copy there or in the program folder C:\TLXTool runs
    // instead of System32's.
    m.RunProcess(bare, kInfinite);
    ProcessLaunch full;
    full.application = L"C:\\Windows\\System32\\rundll32.exe";
    full.commandLine = L"rundll32.exe setupapi,InstallHinfSection DefaultInstall 132 x.inf";
    m.RunProcess(full, kInfinite);
    auto runs = m.ProcessRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].image, c.image);
    EXPECT_EQ(runs[1].image, L"C:\\Windows\\System32\\rundll32.exe");  // a full path is what it says
  }
}

TEST_F(SimProcesses, RelativeProgramPathsUseTheWorkingFolder) {
  auto& m = MakeWithHubs();
  ASSERT_EQ(m.CreateDirectory(L"C:\\Tools"), 0u);
  ASSERT_EQ(m.WriteFile(L"C:\\Tools\\DEVCON.EXE", Span("MZ"), true), 0u);
  ProcessLaunch launch;
  // DEVCON.EXE on disk is found as .\devcon.exe, and the lowercase verb still restarts the hub,
  // given the exit code 0.
  launch.commandLine = L".\\devcon.exe restart USB\\VID_3A9E&PID_0570&REV_0104";
  launch.workingDir = L"C:\\Tools";
  EXPECT_EQ(m.RunProcess(launch, kInfinite).exitCode, 0u);
  launch.workingDir.clear();  // the current folder (the program folder) has no devcon
  EXPECT_EQ(m.RunProcess(launch, kInfinite).startError, err::kFileNotFound);
}

TEST_F(SimProcesses, RefusedDeviceRestartAndSlowProgramsThatOutliveTheWait) {
  auto scenario = SimMachine::DefaultScenario();
  scenario["faults"] = {{"deviceRestartRefused", true}};
  auto& m = MakeWithHubs(scenario);
  ASSERT_EQ(m.WriteFile(L"C:\\TLXTool\\devcon.exe", Span("MZ"), true), 0u);
  ProcessLaunch launch;
  launch.commandLine = L"C:\\TLXTool\\devcon.exe Restart USB\\VID_3A9E&PID_0570&REV_0104";
  // With the refusal fault the device console exits with 1 and never reaches the provider's
  // restart.
  EXPECT_EQ(m.RunProcess(launch, kInfinite).exitCode, 1u);
  EXPECT_EQ(hubs_->restarts.load(), 0);

  // Registered programs run on the machine's clock: this one sleeps 60'000 there, far beyond the
  // wait of 1000 below.
  m.RegisterProgram(L"slow.exe", [](SimMachine& machine, const ProcessLaunch&) {
    machine.Sleep(60'000);
    return ProcessResult{0, true, 7};
  });
  launch.commandLine = L"slow.exe";
  auto result = m.RunProcess(launch, 1000);
  EXPECT_FALSE(result.finished);
  EXPECT_FALSE(m.ProcessRuns().back().finished);
  // Sleeping past the program's end lets the pending run complete, and its record then carries the
  // exit code 7 that its body returned.
  m.Sleep(120'000);
  EXPECT_TRUE(m.ProcessRuns().back().finished);
  EXPECT_EQ(m.ProcessRuns().back().exitCode, 7u);
}

TEST_F(SimProcesses, DevicesAreForwardedToTheirProvider) {
  auto scenario = SimMachine::DefaultScenario();
  scenario["usb"] = nlohmann::json::object();  // only the stand-in provider
  auto& m = MakeWithHubs(scenario);
  uint32_t error = 0;
  EXPECT_FALSE(m.OpenDevice(L"\\\\?\\usb#unknown", &error));
  EXPECT_EQ(error, err::kFileNotFound);
  auto list = m.DeviceInterfaces(L"{f18a0e88-c30c-11d0-8815-00a0c906bed8}", &error);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
  RegValue v;
  EXPECT_EQ(m.DeviceProperty(L"USB\\FAKE\\1", 0, &v), 0u);
  // DeviceProperty and ChangeDeviceState report the same error for an id the provider refuses, and
  // only the accepted change is counted.
  EXPECT_EQ(m.DeviceProperty(L"USB\\OTHER\\1", 0, &v), 0xE000020Bu);
  EXPECT_EQ(m.ChangeDeviceState(L"USB\\FAKE\\1", 3).setParamsError, 0u);
  EXPECT_EQ(m.ChangeDeviceState(L"USB\\OTHER\\1", 3).setParamsError, 0xE000020Bu);
  EXPECT_EQ(hubs_->stateChanges, 1);
}

}  // namespace
}  // namespace os::sim
