/*
 * Checks that a simulated machine's registry values, files, file attributes, deletions, restart
 * count and process list survive `SaveState` into a new `SimMachine`. It also checks that
 * `FromEnvironment` builds a machine from the scenario file and state file that environment
 * variables name. The fixture gives each test two fresh folders and removes them afterwards.
 * `CountingProvider` shows that an added device provider writes its own entry into the saved JSON.
 * `EnvironmentVariables` sets variables for one test and puts the earlier values back when it goes
 * out of scope, so `TLX_SIM_MACHINE` and `TLX_SIM_STATE` do not leak into later tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "os/sim/sim_registry.h"
#include "sim_fixture.h"

namespace os::sim {
namespace {

using testing::FreshFolder;
using testing::ReadHost;
using testing::Span;

// A provider with no devices, interfaces or properties; its only visible effect is the "counting"
// entry it adds to saved state, which lets the test see that `SaveState` asks added providers for
// their part.
class CountingProvider : public DeviceProvider {
 public:
  // The start value is stored as is and written unchanged by `SaveState`, so the test can look for
  // the same number in the JSON.
  explicit CountingProvider(int start) : flashWrites(start) {}
  std::unique_ptr<Device> Open(const std::wstring&, uint32_t*) override { return nullptr; }
  void AppendInterfaces(const std::wstring&, std::vector<DeviceInterface>&) override {}
  bool Property(const std::wstring&, uint32_t, RegValue*, uint32_t*) override { return false; }
  bool ChangeState(const std::wstring&, uint32_t, StateChangeResult*) override { return false; }
  int RestartByHardwareId(const std::wstring&) override { return 0; }
  void SaveState(nlohmann::json& state) const override { state["counting"] = flashWrites; }
  int flashWrites;
};

// Two separate host folders, so the second machine cannot find the first machine's files on disk;
// what it knows of the first run must come through the saved JSON.
class SimState : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = FreshFolder();
    second_ = FreshFolder();
  }
  void TearDown() override {
    // The `error_code` overload keeps `TearDown` from throwing when a folder is already gone or
    // cannot be removed.
    std::error_code ec;
    std::filesystem::remove_all(first_, ec);
    std::filesystem::remove_all(second_, ec);
  }
  std::filesystem::path first_, second_;
};

// What one run changed is what the next run starts with.
TEST_F(SimState, SavedStateCarriesOverToAFreshMachine) {
  auto scenario = SimMachine::DefaultScenario();
  scenario["debugToStderr"] = false;
  // The tool's own name is listed as a process, so besides the machine's own process another copy
  // of the tool runs, as the final expectation shows.
  scenario["processes"] = {"other.exe", "7316FWUpgradeTool.exe"};
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_3A9E&PID_0570\\1\\Device Parameters";
  nlohmann::json saved;
  {
    SimMachine m(scenario, first_);
    m.AddProvider(std::make_shared<CountingProvider>(5));
    ASSERT_EQ(m.RegCreateKey(key), 0u);
    ASSERT_EQ(m.RegSetValue(key, L"EnableSelectiveSuspend", RegDword(0)), 0u);
    ASSERT_EQ(m.RegSetValue(key, L"Names", RegMultiSz({L"a", L"b"})), 0u);
    ASSERT_EQ(m.CreateDirectory(L"C:\\TLXTool\\Out"), 0u);
    // The content holds a NUL and a 0xFF byte; the round trip must keep binary data and its full
    // length of 3.
    ASSERT_EQ(m.WriteFile(L"C:\\TLXTool\\Out\\TlxHubVersion.txt", Span(std::string("v\0\xff", 3)), true), 0u);
    ASSERT_EQ(m.WriteFile(L"C:\\TLXTool\\locked.txt", Span("x"), true), 0u);
    // The read-only flag is set after the write; the flag itself has to be carried in the state,
    // not just the file content.
    m.SetReadOnly(L"C:\\TLXTool\\locked.txt", true);
    ASSERT_EQ(m.DeleteFile(L"C:\\TLXTool\\7316FWUpgradeTool.exe"), 0u);
    // The restart is only counted; the count of 1 is checked on the new machine.
    ASSERT_EQ(m.RestartMachine(), 0u);
    // `list[0]` is taken to be other.exe, so the test relies on the enumeration order putting it
    // first.
    auto list = *m.EnumProcesses(nullptr);
    ASSERT_EQ(m.TerminateProcess(list[0].pid, 0), 0u);  // other.exe ends
    // Saved while the machine is still alive, before the scope's end destroys it.
    saved = m.SaveState();
  }
  // The provider's start value of 5 appears unchanged under its own key.
  EXPECT_EQ(saved["counting"], 5);

  // Given `&saved`, the new machine starts from the first machine's state on top of the same
  // scenario, in its own host folder.
  SimMachine again(scenario, second_, &saved);
  RegValue v;
  ASSERT_EQ(again.RegQueryValue(key, L"EnableSelectiveSuspend", &v), 0u);
  EXPECT_EQ(v.type, RegType::kDword);
  EXPECT_EQ(v.data, RegDword(0).data);
  ASSERT_EQ(again.RegQueryValue(key, L"Names", &v), 0u);
  EXPECT_EQ(MultiSzStrings(v), (std::vector<std::wstring>{L"a", L"b"}));
  // Read straight from the second folder on the host, so this proves the file was written out
  // again, bytes and length intact.
  EXPECT_EQ(ReadHost(second_ / "C" / "TLXTool" / "Out" / "TlxHubVersion.txt"), std::string("v\0\xff", 3));
  // `Access` with mode 2 on the locked file is refused, because the read-only flag came through
  // the save.
  EXPECT_EQ(again.Access(L"C:\\TLXTool\\locked.txt", 2), 13);
  EXPECT_EQ(again.Access(L"C:\\TLXTool\\7316FWUpgradeTool.exe", 0), 2);  // deletions persist too
  EXPECT_TRUE(again.IsDirectory(again.TempPath()));
  // One restart in the first run; building the second machine adds none.
  EXPECT_EQ(again.RestartCount(), 1);
  auto list = *again.EnumProcesses(nullptr);
  std::vector<std::wstring> names;
  for (const auto& p : list) names.push_back(p.baseName);
  // other.exe ended; the other copy of the tool still runs, then this one.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"7316FWUpgradeTool.exe", L"7316FWUpgradeTool.exe"}));
  // The machine's own process is listed last.
  EXPECT_EQ(list.back().pid, again.CurrentProcessId());
}

// setenv/unsetenv; the Windows C runtime has _putenv_s, where an empty value
// removes the variable.
void PutEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value ? value : "");
#else
  // A null value removes the variable; otherwise the third argument of 1 overwrites any earlier
  // value.
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

// Records each variable's previous value before changing it and restores the values in reverse
// order on destruction. Setting the same name twice therefore still ends with the value it had
// before the first `Set`. A saved `nullopt` means the variable did not exist, and it is removed
// again.
class EnvironmentVariables {
 public:
  void Set(const char* name, const std::string& value) {
    // The pointer from `getenv` may be invalidated by the next change to the environment, so its
    // text is copied into an optional string at once.
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    PutEnv(name, value.c_str());
  }
  ~EnvironmentVariables() {
    // Walking backwards undoes the changes last first, so the oldest recorded value of a name is
    // the one that is left.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      PutEnv(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The scenario file gives a 32-bit Windows, a module path on drive D and an INI resource read from
// a host file. The state file does not exist yet; the first machine creates it when it is
// destroyed.
TEST_F(SimState, EnvironmentMachineUsesScenarioAndStateFiles) {
  const auto scenarioFile = first_ / "machine.json";
  const auto stateFile = first_ / "state.json";
  // Binary mode keeps the `\r\n` exactly as written, so the resource can be compared byte for
  // byte.
  std::ofstream(first_ / "payload.ini", std::ios::binary) << "[TLX508xFWUpg]\r\n";
  nlohmann::json scenario = {
      {"windows", {{"major", 6}, {"minor", 3}, {"build", 9600}, {"bits", 32}}},
      {"module", "D:\\Tools\\7316FWUpgradeTool.exe"},
      {"debugToStderr", false},
      {"resources", {{{"type", "INI"}, {"id", 138}, {"host", "payload.ini"}}}},
  };
  std::ofstream(scenarioFile) << scenario.dump();
  EnvironmentVariables env;
  env.Set("TLX_SIM_MACHINE", scenarioFile.string());
  env.Set("TLX_SIM_STATE", stateFile.string());
  env.Set("TLX_SIM_SPEED", "0");

  std::filesystem::path root;
  {
    auto m = SimMachine::FromEnvironment();
    ASSERT_TRUE(m);
    // With `bits` set to 32, the process is not reported as WOW64.
    EXPECT_FALSE(m->IsWow64Process());
    // The current directory is the folder of the scenario's module path.
    EXPECT_EQ(m->CurrentDirectory(), L"D:\\Tools");
    auto ini = m->FindResource(L"INI", 138);
    ASSERT_TRUE(ini);
    EXPECT_EQ(std::string(ini->begin(), ini->end()), "[TLX508xFWUpg]\r\n");
    // A relative name resolves against the current directory, which is why the second machine
    // finds it under D:\Tools.
    ASSERT_EQ(m->WriteFile(L"TlxHubVersion.txt", Span("1"), true), 0u);
    // This is the host folder behind the machine's C: drive, kept to check that it is removed
    // along with the machine.
    root = m->HostPath(L"C:\\");
    EXPECT_TRUE(std::filesystem::exists(root));
  }
  // The machine's temporary folder is gone; its state is in the state file.
  EXPECT_FALSE(std::filesystem::exists(root));
  ASSERT_TRUE(std::filesystem::exists(stateFile));
  {
    // A second machine from the same variables reads the state file that the first one left.
    auto m = SimMachine::FromEnvironment();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Access(L"D:\\Tools\\TlxHubVersion.txt", 0), 0);
  }
}

TEST_F(SimState, APartialScenarioKeepsTheBuiltInSectionsItLeavesOut) {
  // A file with only some sections used to lose every other section of the
  // built-in machine: no USB tree, no USB class key, no processes.
  const std::wstring usbClassKey = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
  const std::wstring hostControllers = L"{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";
  EnvironmentVariables env;
  env.Set("TLX_SIM_STATE", "");
  // In the raw string, the JSON escape `\\` stands for one backslash, so the module path is
  // D:\Tools\7316FWUpgradeTool.exe.
  std::ofstream(first_ / "partial.json") << R"({"module": "D:\\Tools\\7316FWUpgradeTool.exe"})";
  env.Set("TLX_SIM_MACHINE", (first_ / "partial.json").string());
  {
    auto m = SimMachine::FromEnvironment();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->CurrentDirectory(), L"D:\\Tools");  // the section it gives
    RegValue value;
    EXPECT_EQ(m->RegQueryValue(usbClassKey, L"Class", &value), 0u);
    uint32_t error = 0;
    auto hosts = m->DeviceInterfaces(hostControllers, &error);
    ASSERT_TRUE(hosts);
    EXPECT_EQ(hosts->size(), 1u);
    auto processes = m->EnumProcesses(&error);
    ASSERT_TRUE(processes);
    EXPECT_EQ(processes->size(), 4u);  // System, explorer.exe, cmd.exe and the tool
    // Without a `windows` section the built-in one applies, and it reports WOW64.
    EXPECT_TRUE(m->IsWow64Process());
  }
  // A section that is given replaces the built-in one whole.
  std::ofstream(first_ / "registry.json") << R"({"registry": {}, "usb": {"hostControllers": []}})";
  env.Set("TLX_SIM_MACHINE", (first_ / "registry.json").string());
  {
    auto m = SimMachine::FromEnvironment();
    ASSERT_TRUE(m);
    RegValue value;
    EXPECT_NE(m->RegQueryValue(usbClassKey, L"Class", &value), 0u);
    uint32_t error = 0;
    auto hosts = m->DeviceInterfaces(hostControllers, &error);
    // Either no list or an empty list is accepted as "no host controllers".
    EXPECT_TRUE(!hosts || hosts->empty());
  }
}

// Three failures: a missing file, text that is not JSON, and a scenario the machine refuses. Each
// one makes `FromEnvironment` return an empty result instead of throwing.
TEST_F(SimState, UnreadableScenarioGivesNoMachine) {
  EnvironmentVariables env;
  env.Set("TLX_SIM_MACHINE", (first_ / "missing.json").string());
  EXPECT_FALSE(SimMachine::FromEnvironment());
  std::ofstream(first_ / "broken.json") << "{ not json";
  env.Set("TLX_SIM_MACHINE", (first_ / "broken.json").string());
  EXPECT_FALSE(SimMachine::FromEnvironment());
  std::ofstream(first_ / "bad.json") << R"({"windows": {"bits": 16}})";
  env.Set("TLX_SIM_MACHINE", (first_ / "bad.json").string());
  EXPECT_FALSE(SimMachine::FromEnvironment());
}

}  // namespace
}  // namespace os::sim
