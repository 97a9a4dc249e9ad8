// The filter driver package against the simulated PC: the registry check,
// the payload files and where they land, the installer and the uninstall
// script as the machine runs them, and the device console program.
#include "platform/driver_package.h"

#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "os/sim/pe_version.h"
#include "os/sim/sim_registry.h"
#include "tests/support/dialog_fixture.h"

namespace {

using testsupport::DialogTest;

// Ends with a backslash. The package lands below it in TLX508xFW\FilterDriver.
const std::wstring kTemp = L"C:\\Users\\Tech\\AppData\\Local\\Temp\\";
const std::wstring kDriverFolder = kTemp + L"TLX508xFW\\FilterDriver";
const std::wstring kInstalledDriver = L"C:\\Windows\\System32\\drivers\\vudovezovire.sys";
const std::wstring kClassKey = driverpkg::kUsbClassKey;
const std::wstring kServiceKey = L"SYSTEM\\CurrentControlSet\\Services\\TALXFILTER";
const std::wstring kSystem = L"C:\\Windows\\system32";  // as GetSystemDirectoryW reports it
// The installer is rundll32 from the system folder, quoted. Its inf is named relative to the
// working folder, which must be the driver folder.
const std::wstring kInstallLine =
    L"\"" + kSystem + L"\\rundll32.exe\" " + kSystem + L"\\setupapi.dll,InstallHinfSection DefaultInstall 132 .\\vudovezovire.inf";
// cmd's /s strips the outer pair of quotes, leaving the script path quoted.
const std::wstring kUninstallLine =
    L"\"" + kSystem + L"\\cmd.exe\" /d /s /c \"\"" + kDriverFolder + L"\\DeleteVudovezovire.bat\"\"";

// A patch that is not an object leaves the default scenario unchanged.
nlohmann::json Scenario(const nlohmann::json& patch) {
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  scenario["debugToStderr"] = false;
  if (patch.is_object()) scenario.merge_patch(patch);
  return scenario;
}

// Gives an empty string when the resource is missing, so comparing a missing resource with an
// empty file would pass.
std::string Resource(const wchar_t* type, uint32_t id) {
  auto bytes = os::Env().FindResource(type, id);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Each Boot builds a fresh simulated PC, and the debug level is set again afterwards because the
// log checks depend on it.
class DriverPackageTest : public DialogTest {
 protected:
  void SetUp() override {
    Boot(Scenario({}));
    vDEBUG_SetLevel(3);
  }
  void Reboot(const nlohmann::json& patch) {
    Boot(Scenario(patch));
    vDEBUG_SetLevel(3);
  }

  // A missing value reads as an empty list.
  std::vector<std::wstring> UpperFilters() {
    os::RegValue value;
    if (Machine().RegQueryValue(kClassKey, L"UpperFilters", &value) != 0) return {};
    return os::sim::MultiSzStrings(value);
  }
  bool ServiceKeyExists() { return Machine().RegOpenKey(kServiceKey, false) == 0; }
  std::optional<std::array<uint16_t, 4>> InstalledVersion() { return Machine().FileVersion(kInstalledDriver); }
  bool Exists(const std::wstring& path) { return pc->FileExists(path); }
  std::string Read(const std::wstring& path) { return pc->ReadFile(path); }

  // Every package file with the payload it must hold.
  struct PackageFile {
    std::wstring path;
    const wchar_t* type;
    uint32_t id;
  };
  // sys64 is the resource for the amd64 driver, which depends on the Windows version. The list is
  // in write order, and the failed-write test relies on that.
  std::vector<PackageFile> PackageFiles(uint32_t sys64) {
    return {{kDriverFolder + L"\\vudovezovire.inf", L"INF", 157},
            {kDriverFolder + L"\\vudovezovire.cat", L"CAT", 156},
            {kDriverFolder + L"\\i386\\vudovezovire.sys", L"SYS", 154},
            {kDriverFolder + L"\\amd64\\vudovezovire.sys", L"SYS", sys64},
            {kDriverFolder + L"\\k9371937.DLL", L"DLL", 148},
            {kDriverFolder + L"\\msvcrtd.dll", L"DLL", 147},
            {kDriverFolder + L"\\DeleteVudovezovire.bat", L"BAT", 164}};
  }
};

// ---------------------------------------------------------------- registry check

TEST_F(DriverPackageTest, RegisteredWhenTalxFilterIsAnEntryOfUpperFilters) {
  struct Case {
    const char* name;
    nlohmann::json upperFilters;  // null: no value
    bool registered;
  };
  // Matching is whole-entry and case-insensitive, so a longer name that contains TALXFILTER does
  // not count.
  const Case cases[] = {
      {"only ours", nlohmann::json::array({"TALXFILTER"}), true},
      {"ours second", nlohmann::json::array({"usbfilt", "TALXFILTER"}), true},
      {"lower case", nlohmann::json::array({"talxfilter"}), true},
      {"another filter", nlohmann::json::array({"usbfilt"}), false},
      {"a name containing ours", nlohmann::json::array({"XTALXFILTER2"}), false},
      {"empty list", nlohmann::json::array(), false},
      {"no value", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json key = nlohmann::json::object();
    // A null case leaves the class key without an UpperFilters value.
    if (!c.upperFilters.is_null()) key["UpperFilters"] = c.upperFilters;
    Reboot({{"registry", {{"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}", key}}}});
    EXPECT_EQ(Utility().bIsInstallTalxFilterDriverFromRegistry(), c.registered);
  }
  // The "no value" case logs the failed REG_MULTI_SZ read.
  EXPECT_TRUE(DebugLogHas(L"bRegistryReadWrite(REG_MULTI_SZ) Failed, wSubKey["));
}

TEST_F(DriverPackageTest, UnregisteredFilterIsLoggedWithTheValue) {
  Reboot({{"registry",
           {{"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}",
             {{"UpperFilters", {"usbfilt", "other"}}}}}}});
  EXPECT_FALSE(Utility().bIsInstallTalxFilterDriverFromRegistry());
  // The logged value shows the entries separated by blanks, with two blanks after the last.
  EXPECT_TRUE(DebugLogHas(L"The Filter driver is not installed, strRegValue[usbfilt other  ]"));
}

// ---------------------------------------------------------------- package files

TEST_F(DriverPackageTest, ExtractionWritesEveryFileWhereItBelongs) {
  // 0 means every package file was written.
  ASSERT_EQ(Dlg().nLoadFilterDriverLib(kTemp), 0);
  // 165, because the default scenario's Windows takes the newer 64-bit payload.
  for (const auto& file : PackageFiles(165)) {
    SCOPED_TRACE(std::string(file.path.begin(), file.path.end()));
    ASSERT_TRUE(Exists(file.path));
    EXPECT_EQ(Read(file.path), Resource(file.type, file.id));
  }
  // The driver files read as the carried version.
  for (const wchar_t* platform : {L"\\i386", L"\\amd64"})
    EXPECT_EQ(Machine().FileVersion(kDriverFolder + platform + L"\\vudovezovire.sys"),
              (std::array<uint16_t, 4>{1, 0, 7, 0}));
  // Only package files are written, never a system program.
  EXPECT_FALSE(Exists(kDriverFolder + L"\\rundll32.exe"));
}

TEST_F(DriverPackageTest, The64BitDriverPayloadFollowsTheWindowsVersion) {
  // Before Windows 10 the 64-bit driver comes from SYS 155, from then on from SYS 165.
  nlohmann::json marked = {{"resources", {{{"type", "SYS"}, {"id", 155}, {"text", "driver 155"}},
                                          {{"type", "SYS"}, {"id", 165}, {"text", "driver 165"}}}}};
  // Windows 6.1 is before Windows 10, so the amd64 file takes SYS 155.
  nlohmann::json win7 = marked;
  win7["windows"] = {{"major", 6}, {"minor", 1}, {"build", 7601}, {"bits", 64}};
  Reboot(win7);
  ASSERT_EQ(Dlg().nLoadFilterDriverLib(kTemp), 0);
  EXPECT_EQ(Read(kDriverFolder + L"\\amd64\\vudovezovire.sys"), "driver 155");
  Reboot(marked);
  ASSERT_EQ(Dlg().nLoadFilterDriverLib(kTemp), 0);
  EXPECT_EQ(Read(kDriverFolder + L"\\amd64\\vudovezovire.sys"), "driver 165");
}

// Stale files from an earlier run are overwritten, not kept.
TEST_F(DriverPackageTest, ASecondExtractionReplacesEveryFile) {
  ASSERT_EQ(Dlg().nLoadFilterDriverLib(kTemp), 0);
  for (const auto& file : PackageFiles(165)) pc->PutFile(file.path, "left by an earlier run");
  ASSERT_EQ(Dlg().nLoadFilterDriverLib(kTemp), 0);
  for (const auto& file : PackageFiles(165)) EXPECT_EQ(Read(file.path), Resource(file.type, file.id));
}

// Writes stop at the first failure, so later files are never written. The codes differ by file: -1
// for the inf and the script, -10 for the rest.
TEST_F(DriverPackageTest, AFailedWriteStopsTheExtractionWithItsCode) {
  struct Case {
    const char* failingFile;
    int code;
    const wchar_t* log;
    size_t filesBefore;  // package files written before the failing one
  };
  const Case cases[] = {
      {"*\\vudovezovire.inf", -1, L"Load Filter Driver inf, WriteFile Failed, Erroe=5", 0},
      {"*\\vudovezovire.cat", -10, L"Load Filter Driver cat, WriteFile Failed, Erroe=5", 1},
      {"*\\i386\\vudovezovire.sys", -10, L"Load Load Filter Driver i368/vudovezovire.sys, WriteFile Failed, Erroe=5", 2},
      {"*\\amd64\\vudovezovire.sys", -10, L"Load Filter Driver amd64/vudovezovire.sys, WriteFile Failed, Erroe=5", 3},
      {"*\\k9371937.DLL", -10, L"Load k9371937.DLL, WriteFile Failed, Erroe=5", 4},
      {"*\\msvcrtd.dll", -10, L" Load msvcrtd.dll, WriteFile Failed, Erroe=5", 5},
      {"*\\DeleteVudovezovire.bat", -1, L"Load Filter Driver inf, WriteFile Failed, Erroe=5", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingFile);
    // writeErrors patterns use '*' for any leading folder.
    Reboot({{"faults", {{"writeErrors", {c.failingFile}}}}});
    EXPECT_EQ(Dlg().nLoadFilterDriverLib(kTemp), c.code);
    EXPECT_TRUE(DebugLogHas(c.log));
    auto files = PackageFiles(165);
    // File i exists exactly when it comes before the failing one. When the cat fails, only the inf
    // (i = 0) is there.
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Exists(files[i].path), i < c.filesBefore) << i;
  }
}

TEST_F(DriverPackageTest, AMissingPayloadFailsLikeAFailedWrite) {
  // A removed payload logs error 1814 and gives the same -10 as a failed write.
  Reboot({{"resources", {{{"type", "CAT"}, {"id", 156}, {"remove", true}}}}});
  EXPECT_EQ(Dlg().nLoadFilterDriverLib(kTemp), -10);
  EXPECT_TRUE(DebugLogHas(L"Load Filter Driver cat, WriteFile Failed, Erroe=1814"));
}

// The folder is 244 characters, so the inf path would be 283 characters. The call returns -1 with
// error 206 rather than writing a shortened path.
TEST_F(DriverPackageTest, APathTooLongForItsBufferIsRefusedNotCut) {
  std::wstring deep = L"C:\\" + std::wstring(240, L'd') + L"\\";
  EXPECT_EQ(Dlg().nLoadFilterDriverLib(deep), -1);
  EXPECT_TRUE(DebugLogHas(L"Load Filter Driver inf, WriteFile Failed, Erroe=206"));
}

// Only the script is written, and a failed write gives -10.
TEST_F(DriverPackageTest, UninstallScriptAloneIsRewritten) {
  pc->PutFile(kDriverFolder + L"\\DeleteVudovezovire.bat", "old");
  EXPECT_EQ(Dlg().nLoadDelInstall_INF(kTemp), 0);
  EXPECT_EQ(Read(kDriverFolder + L"\\DeleteVudovezovire.bat"), Resource(L"BAT", 164));
  Reboot({{"faults", {{"writeErrors", {"*\\DeleteVudovezovire.bat"}}}}});
  EXPECT_EQ(Dlg().nLoadDelInstall_INF(kTemp), -10);
}

// ---------------------------------------------------------------- device console program

TEST_F(DriverPackageTest, DeviceConsoleProgramMatchesTheProcessBitness) {
  struct Case {
    const char* name;
    nlohmann::json windows;
    const wchar_t* file;
    uint32_t id;
  };
  // A 32-bit process on 64-bit Windows gets devconAMD64.exe from EXE 152. Every other combination
  // gets devcon.exe from EXE 158, and the second call with false deletes the file.
  const Case cases[] = {
      {"32-bit process on 64-bit Windows", {{"bits", 64}, {"wow64", true}}, L"C:\\TLXTool\\devconAMD64.exe", 152},
      {"32-bit Windows", {{"bits", 32}, {"wow64", false}}, L"C:\\TLXTool\\devcon.exe", 158},
      {"64-bit process", {{"bits", 64}, {"wow64", false}}, L"C:\\TLXTool\\devcon.exe", 158},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reboot({{"windows", c.windows}});
    ASSERT_EQ(Dlg().nADD_Delete_DevconFile(L"C:\\TLXTool", true), 0);
    EXPECT_EQ(Read(c.file), Resource(L"EXE", c.id));
    EXPECT_EQ(Dlg().nADD_Delete_DevconFile(L"C:\\TLXTool", false), 0);
    EXPECT_FALSE(Exists(c.file));
  }
}

// An existing program is left as it is. When the write fails, the call gives -10 and logs the same
// message as the inf.
TEST_F(DriverPackageTest, AnExistingDeviceConsoleProgramIsKept) {
  pc->PutFile(L"C:\\TLXTool\\devconAMD64.exe", "already here");
  EXPECT_EQ(Dlg().nADD_Delete_DevconFile(L"C:\\TLXTool", true), 0);
  EXPECT_EQ(Read(L"C:\\TLXTool\\devconAMD64.exe"), "already here");
  Reboot({{"faults", {{"writeErrors", {"C:\\TLXTool\\devcon*"}}}}});
  EXPECT_EQ(Dlg().nADD_Delete_DevconFile(L"C:\\TLXTool", true), -10);
  EXPECT_TRUE(DebugLogHas(L"Load Filter Driver inf, WriteFile Failed, Erroe=5"));
}

// ---------------------------------------------------------------- installation

TEST_F(DriverPackageTest, InstallationRegistersTheFilterAndCopiesTheDriver) {
  // The default machine starts with the filter not registered.
  ASSERT_FALSE(Utility().bIsInstallTalxFilterDriverFromRegistry());
  std::wstring before = os::Env().CurrentDirectory();
  // Extraction runs first, then the installer, as one process run.
  ASSERT_EQ(Dlg().InstallFilterDriver(kTemp), 0);

  EXPECT_EQ(UpperFilters(), (std::vector<std::wstring>{L"TALXFILTER"}));
  EXPECT_TRUE(ServiceKeyExists());
  EXPECT_EQ(InstalledVersion(), (std::array<uint16_t, 4>{1, 0, 7, 0}));
  EXPECT_TRUE(Utility().bIsInstallTalxFilterDriverFromRegistry());
  // The version text is read from the copied driver's version resource.
  EXPECT_EQ(Utility().vGetFileVersionInfo(L"C:\\Windows\\System32\\drivers\\vudovezovire.sys"), L"1.0.7.0");

  auto runs = Machine().ProcessRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].application, kSystem + L"\\rundll32.exe");
  EXPECT_EQ(runs[0].commandLine, kInstallLine);
  EXPECT_EQ(runs[0].workingDir, kDriverFolder);
  EXPECT_FALSE(runs[0].hidden);       // its prompts can be seen
  EXPECT_TRUE(runs[0].pumpMessages);  // the window answers while it runs
  EXPECT_TRUE(runs[0].finished);
  // The installer ran in the driver folder; the program's own current folder came back.
  EXPECT_EQ(os::Env().CurrentDirectory(), before);
  // The log names the base folder in brackets.
  EXPECT_TRUE(DebugLogHas(L"InstallFilterDriver [" + kTemp + L"],"));
}

TEST_F(DriverPackageTest, InstallationKeepsOtherFiltersAndTakesTheMachinesBitness) {
  // The 32-bit package file is marked as another version to see which one is copied.
  Reboot({{"windows", {{"bits", 32}, {"wow64", false}}},
          {"resources", {{{"type", "SYS"}, {"id", 154}, {"version", "1.0.6.0"}, {"pe32", true}}}},
          {"registry",
           {{"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}",
             {{"UpperFilters", {"usbfilt"}}}}}}});
  ASSERT_EQ(Dlg().InstallFilterDriver(kTemp), 0);
  EXPECT_EQ(UpperFilters(), (std::vector<std::wstring>{L"usbfilt", L"TALXFILTER"}));
  EXPECT_EQ(InstalledVersion(), (std::array<uint16_t, 4>{1, 0, 6, 0}));
  // Installing again lists the filter once.
  ASSERT_EQ(Dlg().InstallFilterDriver(kTemp), 0);
  EXPECT_EQ(UpperFilters(), (std::vector<std::wstring>{L"usbfilt", L"TALXFILTER"}));
}

// With rundll32 unable to start (error 2), the call returns -1 and nothing is registered.
TEST_F(DriverPackageTest, InstallerThatCannotStartFailsTheInstallation) {
  Reboot({{"faults", {{"processStartErrors", {{"rundll32.exe", 2}}}}}});
  EXPECT_EQ(Dlg().InstallFilterDriver(kTemp), -1);
  EXPECT_TRUE(DebugLogHas(L"CreateProcess failed, szCmdLine=" + kInstallLine + L", szFilterDriver=" + kDriverFolder +
                          L", dwError=2"));
  EXPECT_TRUE(DebugLogHas(L"Launch_INF failed[-1],"));
  EXPECT_TRUE(UpperFilters().empty());
}

// The installer is replaced by a program that sleeps past the limit. The wait gives up at
// kInstallerLimitMs instead of waiting for it to end.
TEST_F(DriverPackageTest, InstallerThatDoesNotEndInTimeFailsTheInstallation) {
  // A prompt of the installer that nobody answers.
  Machine().RegisterProgram(L"rundll32.exe", [](os::sim::SimMachine& m, const os::ProcessLaunch&) {
    m.Sleep(driverpkg::kInstallerLimitMs + 60000);
    return os::ProcessResult{0, true, 0};
  });
  const uint64_t start = Machine().NowMs();
  EXPECT_EQ(Dlg().InstallFilterDriver(kTemp), -1);
  const uint64_t waited = Machine().NowMs() - start;
  EXPECT_GE(waited, driverpkg::kInstallerLimitMs);
  EXPECT_LT(waited, driverpkg::kInstallerLimitMs + 60000);  // not until the installer ended
  EXPECT_TRUE(DebugLogHas(L"the process did not end in time, szCmdLine=" + kInstallLine));
  EXPECT_TRUE(DebugLogHas(L"Launch_INF failed[-1],"));
}

// Extraction fails with -10, and no process is started.
TEST_F(DriverPackageTest, FailedExtractionFailsTheInstallationBeforeTheInstallerRuns) {
  Reboot({{"faults", {{"writeErrors", {"*\\vudovezovire.cat"}}}}});
  EXPECT_EQ(Dlg().InstallFilterDriver(kTemp), -10);
  EXPECT_TRUE(DebugLogHas(L"LoadFilterDriverLib failed[-10],"));
  EXPECT_TRUE(Machine().ProcessRuns().empty());
}

TEST_F(DriverPackageTest, InstallerDeniedTheRegistryChangesNothing) {
  // The installer starts, is not allowed to write the class key, does
  // nothing and ends with 1: the installation failed.
  Reboot({{"faults",
           {{"registryWriteDenied",
             {"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}"}}}}});
  EXPECT_EQ(Dlg().InstallFilterDriver(kTemp), -1);
  EXPECT_TRUE(DebugLogHas(L"Launch_INF:") && DebugLogHas(L"the process ended with exit code 1, szCmdLine=" + kInstallLine));
  EXPECT_TRUE(DebugLogHas(L"Launch_INF failed[-1],"));
  EXPECT_FALSE(Utility().bIsInstallTalxFilterDriverFromRegistry());
  EXPECT_FALSE(Exists(kInstalledDriver));
  EXPECT_FALSE(ServiceKeyExists());
}

// ---------------------------------------------------------------- removal

TEST_F(DriverPackageTest, RemovalUninstallsAndDeletesThePackage) {
  // path is in/out: on success it becomes the driver folder, and on failure it is left as given.
  ASSERT_EQ(Dlg().InstallFilterDriver(kTemp), 0);
  pc->PutFile(kTemp + L"TLX508xFW\\devconAMD64.exe", "copied by an older run");
  std::wstring path = kTemp;
  ASSERT_EQ(Dlg().Remove_FilterDriverAndFiles(path), 0);
  EXPECT_EQ(path, kDriverFolder);

  EXPECT_TRUE(UpperFilters().empty());
  EXPECT_FALSE(ServiceKeyExists());
  EXPECT_FALSE(Exists(kInstalledDriver));
  for (const auto& file : PackageFiles(165)) EXPECT_FALSE(Exists(file.path));
  EXPECT_FALSE(Exists(kDriverFolder + L"\\i386"));
  EXPECT_FALSE(Exists(kDriverFolder + L"\\amd64"));
  // A program copy in the parent folder is removed too.
  EXPECT_FALSE(Exists(kTemp + L"TLX508xFW\\devconAMD64.exe"));

  auto runs = Machine().ProcessRuns();
  ASSERT_EQ(runs.size(), 4u);  // installer, command interpreter, script, the script's uninstaller
  EXPECT_EQ(runs[1].application, kSystem + L"\\cmd.exe");
  EXPECT_EQ(runs[1].commandLine, kUninstallLine);
  EXPECT_EQ(runs[1].workingDir, kDriverFolder);
  EXPECT_FALSE(runs[1].hidden);
  EXPECT_EQ(runs[2].image, kDriverFolder + L"\\DeleteVudovezovire.bat");
  EXPECT_EQ(runs[2].commandLine, L"\"" + kDriverFolder + L"\\DeleteVudovezovire.bat\"");
  // The script's own uninstaller names the inf by its full path and uses the DefaultUninstall
  // section.
  EXPECT_EQ(runs[3].commandLine, L"\"C:\\Windows\\System32\\rundll32.exe\" C:\\Windows\\System32\\setupapi.dll,"
                                 L"InstallHinfSection DefaultUninstall 132 " + kDriverFolder + L"\\vudovezovire.inf");
  EXPECT_TRUE(DebugLogHas(L" Remove_FilterDriverAndFiles ..... "));
}

// Only TALXFILTER is taken out, and the other entries keep their order.
TEST_F(DriverPackageTest, RemovalKeepsOtherFilters) {
  Reboot({{"registry",
           {{"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}",
             {{"UpperFilters", {"usbfilt", "TALXFILTER", "other"}}}}}}});
  std::wstring path = kTemp;
  ASSERT_EQ(Dlg().Remove_FilterDriverAndFiles(path), 0);
  EXPECT_EQ(UpperFilters(), (std::vector<std::wstring>{L"usbfilt", L"other"}));
}

// With the script and inf deleted, removal writes the package again before running the script, so
// the same command line runs and the uninstall still succeeds.
TEST_F(DriverPackageTest, RemovalWithTheScriptMissingWritesThePackageFirst) {
  ASSERT_EQ(Dlg().InstallFilterDriver(kTemp), 0);
  ASSERT_EQ(Machine().DeleteFile(kDriverFolder + L"\\DeleteVudovezovire.bat"), 0u);
  ASSERT_EQ(Machine().DeleteFile(kDriverFolder + L"\\vudovezovire.inf"), 0u);
  std::wstring path = kTemp;
  ASSERT_EQ(Dlg().Remove_FilterDriverAndFiles(path), 0);
  // runs[0] is the installer started by the install above.
  EXPECT_EQ(Machine().ProcessRuns()[1].commandLine, kUninstallLine);
  EXPECT_FALSE(Utility().bIsInstallTalxFilterDriverFromRegistry());
  EXPECT_FALSE(Exists(kInstalledDriver));
  EXPECT_FALSE(Exists(kDriverFolder + L"\\DeleteVudovezovire.bat"));
}

// With cmd.exe unable to start (error 5), the call returns -1. The registration and every package
// file stay.
TEST_F(DriverPackageTest, RemovalWhoseScriptCannotStartLeavesEverything) {
  Reboot({{"faults", {{"processStartErrors", {{"cmd.exe", 5}}}}}});
  ASSERT_EQ(Dlg().InstallFilterDriver(kTemp), 0);
  std::wstring path = kTemp;
  EXPECT_EQ(Dlg().Remove_FilterDriverAndFiles(path), -1);
  EXPECT_EQ(path, kTemp);
  EXPECT_TRUE(DebugLogHas(L"  CreateProcess Failed,szCmdLine=" + kUninstallLine + L", szFilterDriver=" + kDriverFolder +
                          L", Erroe=5"));
  EXPECT_TRUE(DebugLogHas(L"Launch_DelINF failed[-1],"));
  EXPECT_TRUE(Utility().bIsInstallTalxFilterDriverFromRegistry());
  for (const auto& file : PackageFiles(165)) EXPECT_TRUE(Exists(file.path));
}

TEST_F(DriverPackageTest, CopiesPlantedBesideTheToolOrThePackageNeverRun) {
  // Downloads, a USB stick or the temporary folder: a program of a system
  // program's name lies in the program folder and in the driver folder.
  for (const std::wstring& folder : {std::wstring(L"C:\\TLXTool"), kDriverFolder}) {
    for (const wchar_t* name : {L"\\rundll32.exe", L"\\cmd.exe", L"\\setupapi.dll", L"\\fltmc.exe"})
      pc->PutFile(folder + name, "planted");
  }
  ASSERT_EQ(Dlg().InstallFilterDriver(kTemp), 0);
  std::wstring path = kTemp;
  ASSERT_EQ(Dlg().Remove_FilterDriverAndFiles(path), 0);
  auto runs = Machine().ProcessRuns();
  ASSERT_EQ(runs.size(), 4u);
  // Every program is started from the system folder or from the package's script, never from a
  // copy placed beside the tool.
  EXPECT_EQ(runs[0].image, kSystem + L"\\rundll32.exe");
  EXPECT_EQ(runs[1].image, kSystem + L"\\cmd.exe");
  EXPECT_EQ(runs[2].image, kDriverFolder + L"\\DeleteVudovezovire.bat");  // the package's own script
  EXPECT_EQ(runs[3].image, L"C:\\Windows\\System32\\rundll32.exe");
  // The script names its programs by full paths too.
  const std::string script = Resource(L"BAT", 164);
  // The script quotes %system%-based paths for each program it starts and does not use cscript.
  for (const char* line : {"\"%system%\\fltmc.exe\"", "\"%system%\\rundll32.exe\" %system%\\setupapi.dll,",
                           "\"%system%\\WindowsPowerShell\\v1.0\\powershell.exe\""})
    EXPECT_NE(script.find(line), std::string::npos) << line;
  EXPECT_EQ(script.find("cscript"), std::string::npos);
}

TEST_F(DriverPackageTest, UninstallScriptThatFailsKeepsThePackage) {
  // The elevated copy was refused at the prompt, or its uninstall failed:
  // the script ends with 1 after waiting for it, and no file is deleted.
  ASSERT_EQ(Dlg().InstallFilterDriver(kTemp), 0);
  // The script is replaced by one that ends with exit code 1.
  Machine().RegisterProgram(L"DeleteVudovezovire.bat",
                            [](os::sim::SimMachine&, const os::ProcessLaunch&) { return os::ProcessResult{0, true, 1}; });
  std::wstring path = kTemp;
  EXPECT_EQ(Dlg().Remove_FilterDriverAndFiles(path), -1);
  EXPECT_EQ(path, kTemp);
  EXPECT_TRUE(DebugLogHas(L"the process ended with exit code 1, szCmdLine=" + kUninstallLine));
  EXPECT_TRUE(DebugLogHas(L"Launch_DelINF failed[-1],"));
  for (const auto& file : PackageFiles(165)) EXPECT_TRUE(Exists(file.path));
}

// When m_bKeepFilterDriver is set, clean-up keeps the driver, its registration and the package.
// The device console program is deleted either way.
TEST_F(DriverPackageTest, EndOfRunCleanUpRemovesEverythingUnlessKeepingTheDriver) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "/UN" : "default");
    Reboot({});
    Dlg().m_bKeepFilterDriver = keep;
    ASSERT_EQ(Dlg().nADD_Delete_DevconFile(L"C:\\TLXTool", true), 0);
    ASSERT_EQ(Dlg().InstallFilterDriver(kTemp), 0);
    Dlg().vCleanUpDriverPackage();

    EXPECT_FALSE(Exists(L"C:\\TLXTool\\devconAMD64.exe"));  // deleted either way
    EXPECT_EQ(Utility().bIsInstallTalxFilterDriverFromRegistry(), keep);
    EXPECT_EQ(Exists(kInstalledDriver), keep);
    EXPECT_EQ(Exists(kDriverFolder), keep);
    EXPECT_EQ(Exists(kTemp + L"TLX508xFW"), keep);
    if (keep) {
      for (const auto& file : PackageFiles(165)) EXPECT_TRUE(Exists(file.path));
    } else {
      // The log names the driver folder being deleted.
      EXPECT_TRUE(DebugLogHas(L"szTempPath [" + kDriverFolder + L"]"));
    }
  }
}

}  // namespace
