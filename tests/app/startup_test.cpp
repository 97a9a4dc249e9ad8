// Start-up: the initialisation's checks and their failures, the start
// button, the progress timer and the dialog thread's message loop.
#include <gtest/gtest.h>

#include <atomic>

#include "app/main_thread_info.h"
#include "base/debug_log.h"
#include "os/sim/sim_registry.h"
#include "tests/support/dialog_fixture.h"

namespace {

using testsupport::DialogTest;
using testsupport::kProgramDir;

// InstalledVersion() reads the installed driver's version from this path.
const std::wstring kInstalledDriver = L"C:\\Windows\\System32\\drivers\\vudovezovire.sys";
const uint32_t kRed = dlg::Rgb(250, 50, 50);
const uint32_t kGreen = dlg::Rgb(50, 250, 50);

// This is the default machine without USB devices and without debug output on standard error. A
// patch is merged on top of it last, so it can override either choice.
nlohmann::json Scenario(const nlohmann::json& patch = nlohmann::json::object()) {
  nlohmann::json scenario = os::sim::SimMachine::DefaultScenario();
  scenario["debugToStderr"] = false;
  scenario.erase("usb");  // start-up never talks to a hub
  scenario.merge_patch(patch);
  return scenario;
}

class StartupTest : public DialogTest {
 protected:
  void SetUp() override { Reboot(); }
  // Boot replaces the whole simulated machine, so debug level 3 is set again after it for
  // DebugLogHas to see every line.
  void Reboot(const nlohmann::json& patch = nlohmann::json::object()) {
    Boot(Scenario(patch));
    vDEBUG_SetLevel(3);
  }
  // An installer run is recognised by "DefaultInstall " in its command line.
  std::vector<os::sim::ProcessRun> Installs() {
    std::vector<os::sim::ProcessRun> runs;
    for (const auto& run : Machine().ProcessRuns())
      if (run.commandLine.find(L"DefaultInstall ") != std::wstring::npos) runs.push_back(run);
    return runs;
  }
  // An uninstall is recognised by the batch file name in a process command line.
  bool UninstallRan() {
    for (const auto& run : Machine().ProcessRuns())
      if (run.commandLine.find(L"DeleteVudovezovire.bat") != std::wstring::npos) return true;
    return false;
  }
  std::wstring InstalledVersion() { return Utility().vGetFileVersionInfo(kInstalledDriver); }
  dlg::Control Result() { return Dlg().m_Model.Get(dlg::kIdResult); }
};

// ---------------------------------------------------------------- the initialisation

TEST_F(StartupTest, AMachineWithoutTheDriverGetsItAndTheRunStarts) {
  // Init yields no value while the process keeps running, and the exit code when start-up ends it.
  ASSERT_EQ(Init(L"/DBG 3 /A /UN"), std::nullopt);

  EXPECT_EQ(Dlg().m_Model.Title(), L"Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3");
  EXPECT_TRUE(pc->FileExists(kProgramDir + L"\\devconAMD64.exe"));
  EXPECT_EQ(Installs().size(), 1u);
  EXPECT_TRUE(Utility().bIsInstallTalxFilterDriverFromRegistry());
  EXPECT_EQ(InstalledVersion(), L"1.0.7.0");
  EXPECT_EQ(os::Env().CurrentDirectory(), kProgramDir);  // not the driver folder

  // The start button was pressed: disabled, the run has its record.
  EXPECT_FALSE(Dlg().m_Model.Get(dlg::kIdStart).enabled);
  // Pressing start publishes the dialog in g_MainThreadInfo and points the dialog back at that
  // record. The progress timer later reads the run's status from the record.
  EXPECT_EQ(g_MainThreadInfo.hWnd, &Dlg());
  EXPECT_EQ(Dlg().m_pMainThreadInfo, &g_MainThreadInfo);
  EXPECT_TRUE(Dlg().m_Loop.TimerRunning(CMy508FWUpgradeToolDlg::kProgressTimer));
  EXPECT_TRUE(DebugLogHas(L"OnBnClickedStartButton:: fw path=[C:\\TLXTool\\230830_15_01_04.bin],"));

  // The overall bar runs from 0 to 100, is green and shows no percentage. Every row bar starts
  // green as well.
  auto bar = Dlg().m_Model.Get(dlg::kIdOverallProgress);
  EXPECT_EQ(bar.progress.upper, 100);
  EXPECT_EQ(bar.progress.barColour, kGreen);
  EXPECT_FALSE(bar.progress.showPercent);
  for (uint32_t id : dlg::kIdRowProgress) EXPECT_EQ(Dlg().m_Model.Get(id).progress.barColour, kGreen);
  EXPECT_FALSE(Dlg().m_Model.Get(dlg::kIdAttention).visible);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(StartupTest, TheInstalledDriversVersionDecidesAboutInstalling) {
  struct Case {
    const char* name;
    nlohmann::json patch;
    size_t installs;
  };
  const Case cases[] = {
      {"carried version", {{"filterDriver", {{"installed", true}, {"version", "1.0.7.0"}}}}, 0},
      {"older version", {{"filterDriver", {{"installed", true}, {"version", "1.0.6.0"}}}}, 1},
      {"newer version", {{"filterDriver", {{"installed", true}, {"version", "1.0.8.0"}}}}, 1},
      {"registered, file only in SysWOW64",
       {{"filterDriver", {{"registered", true}, {"file", false}}},
        {"files", {{{"path", "C:\\Windows\\SysWOW64\\drivers\\vudovezovire.sys"}, {"version", "1.0.7.0"}}}}},
       0},
      {"file present, not registered", {{"filterDriver", {{"registered", false}, {"file", true}}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reboot(c.patch);
    ASSERT_EQ(Init(L"/A /UN"), std::nullopt);
    EXPECT_EQ(Installs().size(), c.installs);
    EXPECT_TRUE(Utility().bIsInstallTalxFilterDriverFromRegistry());
    // Start-up must not have failed with -20. A different code may already be stored by the run.
    EXPECT_NE(Dlg().m_iRet, -20);  // the run may have recorded its own outcome by now
    EXPECT_TRUE(BoxTexts().empty());
  }
  // Only the older file was replaced by the carried one.
  Reboot({{"filterDriver", {{"installed", true}, {"version", "1.0.6.0"}}}});
  ASSERT_EQ(Init(L"/A /UN"), std::nullopt);
  EXPECT_EQ(InstalledVersion(), L"1.0.7.0");
}

TEST_F(StartupTest, AMissingDriverFileStopsTheRunInWindowMode) {
  // The run used to start anyway, after the carried image had been deleted,
  // and failed later with another cause.
  Reboot({{"filterDriver", {{"registered", true}, {"file", false}}}});
  // In window mode, Init returns without ending the process even though start-up failed.
  ASSERT_EQ(Init(L"/DBG 3 /UN"), std::nullopt);  // window mode: the dialog waits for OK
  ASSERT_EQ(BoxTexts(), std::vector<std::wstring>{L"Can not find Korvane Filter Driver !!"});
  EXPECT_EQ(Machine().MessageBoxes()[0].caption, L"Error");
  // Masking with 0xF0 keeps only the icon bits of the style: a warning icon under an "Error"
  // caption.
  EXPECT_EQ(Machine().MessageBoxes()[0].style & 0xF0, mbstyle::kIconWarning);
  EXPECT_EQ(Result().text, L"Failed!!");
  EXPECT_EQ(Result().textColour, kRed);
  EXPECT_EQ(Dlg().m_iRet, -20);
  // No installation and no run: nothing later reports another cause.
  EXPECT_TRUE(Installs().empty());
  // No run was registered: the record holds no dialog, yet its status reads finished, so the timer
  // and OK treat start-up as over.
  EXPECT_EQ(g_MainThreadInfo.hWnd, nullptr);
  EXPECT_EQ(g_MainThreadInfo.ucStatus, runstatus::kFinished);
  // The end steps ran: the device console program and the carried image are gone.
  EXPECT_FALSE(pc->FileExists(kProgramDir + L"\\devconAMD64.exe"));
  EXPECT_FALSE(pc->FileExists(testsupport::kCarriedImage));
  // OK ends the process with the start-up failure's code.
  EXPECT_EQ(Dlg().RunModalLoop(), dlg::kResultOk);
  EXPECT_EQ(Dlg().m_iRet, -20);
  EXPECT_EQ(Result().text, L"Failed!!");
}

// In /A, /SILENT and /DOS /A modes, the same missing driver file makes Init end the process with
// -20 before any installation.
TEST_F(StartupTest, AMissingDriverFileEndsTheUnattendedModes) {
  for (const wchar_t* line : {L"/A", L"/SILENT", L"/DOS /A"}) {
    Reboot({{"filterDriver", {{"registered", true}, {"file", false}}}});
    EXPECT_EQ(Init(line), -20);
    EXPECT_TRUE(Installs().empty());
  }
}

// These are three ways for the driver installation to fail. Each one, both with /A and in window
// mode, gives the same single box, a red label at height 40 and the code -20.
TEST_F(StartupTest, AFailedInstallationEndsWithMinus20InEveryMode) {
  struct Case {
    const char* name;
    nlohmann::json patch;
  };
  const Case cases[] = {
      {"installer cannot start", {{"faults", {{"processStartErrors", {{"rundll32.exe", 2}}}}}}},
      {"package cannot be written", {{"faults", {{"writeErrors", {"*\\TLX508xFW\\FilterDriver\\*"}}}}}},
      {"reinstalling an old driver fails",
       {{"filterDriver", {{"installed", true}, {"version", "1.0.6.0"}}},
        {"faults", {{"processStartErrors", {{"rundll32.exe", 5}}}}}}},
  };
  for (const Case& c : cases) {
    for (const wchar_t* line : {L"/A", L""}) {
      // An empty line is window mode, so line[0] decides the trace text.
      SCOPED_TRACE(std::string(c.name) + (line[0] ? " /A" : " window mode"));
      Reboot(c.patch);
      EXPECT_EQ(Init(line), -20);
      ASSERT_EQ(BoxTexts(), std::vector<std::wstring>{L"Please install Korvane Filter Driver !!"});
      EXPECT_EQ(Machine().MessageBoxes()[0].caption, L"Error");
      EXPECT_EQ(Result().text, L"Failed!!");
      EXPECT_EQ(Result().textColour, kRed);
      EXPECT_EQ(Result().font, (dlg::Font{L"Arial", 40, 700}));
      EXPECT_EQ(Dlg().m_iRet, -20);
      EXPECT_EQ(g_MainThreadInfo.hWnd, nullptr);  // no run was started
      // The end steps ran all the same; no uninstall script runs for a
      // driver the tool did not install.
      EXPECT_FALSE(pc->FileExists(kProgramDir + L"\\devconAMD64.exe"));
      // The uninstall script is run only for a driver this start installed, and here none was
      // installed.
      EXPECT_FALSE(UninstallRan());
    }
  }
}

// A write error on the device console program in the program folder ends start-up with -5 before
// any process is launched.
TEST_F(StartupTest, AFailedDeviceConsoleWriteEndsWithMinus5) {
  Reboot({{"faults", {{"writeErrors", {"C:\\TLXTool\\devcon*"}}}}});
  EXPECT_EQ(Init(L"/DBG 3"), -5);
  EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"extra necessary files failed!!"});
  EXPECT_EQ(Result().text, L"Failed!!");
  EXPECT_TRUE(DebugLogHas(L"nADD_Delete_DevconFile Failed(C:\\TLXTool]"));
  EXPECT_TRUE(Machine().ProcessRuns().empty());  // the driver is not touched
}

TEST_F(StartupTest, ASecondCopyIsEnded) {
  Reboot({{"processes", {"explorer.exe", {{"name", "7316FWUpgradeTool.exe"}, {"pid", 4400}}}}});
  ASSERT_EQ(Init(L"/DBG 3 /A /UN"), std::nullopt);
  uint32_t error = 0;
  auto processes = Machine().EnumProcesses(&error);
  ASSERT_TRUE(processes);
  int copies = 0;
  for (const auto& p : *processes) copies += p.baseName == L"7316FWUpgradeTool.exe";
  EXPECT_EQ(copies, 1);
  for (const auto& p : *processes) EXPECT_NE(p.pid, 4400u);
  // The log shows two processes with the tool's name were counted and pid 4400 was the one ended.
  EXPECT_TRUE(DebugLogHas(L"iProcessCount: 2 , dwProcessID : 4400 dwErrorCode 0"));
}

// Losing the configuration fails the same way in every mode. The causes are a missing INI payload,
// a program folder that refuses writes, and an INI with an unknown key. The unknown key is
// reported by naming the last item read.
TEST_F(StartupTest, WithoutItsConfigurationTheStartFailsInEveryMode) {
  // The dialog used to stay idle and end with 0; a silent run's empty dialog
  // and the loader's box waited for OK.
  struct Case {
    const char* name;
    nlohmann::json patch;
    std::wstring box;
  };
  const std::wstring unreadable = L"Load Ini File failed, strItemName[],strItemValue[] ";
  const Case cases[] = {
      {"no INI payload", {{"resources", {{{"type", "INI"}, {"id", 138}, {"remove", true}}}}}, unreadable},
      {"write-protected program folder", {{"faults", {{"writeErrors", {"C:\\TLXTool\\*"}}}}}, unreadable},
      {"unknown key", {{"resources", {{{"type", "INI"}, {"id", 138}, {"text", "vid=174D\nbogus=1\ncheck_vid=0\n"}}}}},
       L"Load Ini File failed, strItemName[check_vid],strItemValue[0] "},
  };
  for (const Case& c : cases) {
    // The four lines are auto mode with a user file, silent, console with /C 1, and window mode.
    for (const wchar_t* line : {L"/A /U X.BIN", L"/SILENT", L"/DOS /C 1", L""}) {
      SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(std::wstring(line)));
      Reboot(c.patch);
      const bool window = line[0] == 0;
      // line[1] is the letter after the first slash. 'A' shows boxes, while 'S' and 'D' do not,
      // and window mode always shows them.
      const bool boxes = window || line[1] == L'A';  // "/A" alone still shows boxes
      // Window mode keeps the process alive. Every other line ends it with -1.
      EXPECT_EQ(Init(line), window ? std::nullopt : std::optional<int>(-1));
      EXPECT_EQ(Dlg().m_iRet, -1);
      // No option but the unattended modes was read.
      EXPECT_EQ(BoxTexts(), boxes ? std::vector<std::wstring>{c.box} : std::vector<std::wstring>{});
      EXPECT_EQ(Result().text, L"Failed!!");
      EXPECT_TRUE(Machine().ProcessRuns().empty());
      // No run started: the progress timer is off and m_bUpdateFW stays false.
      EXPECT_FALSE(Dlg().m_Loop.TimerRunning(CMy508FWUpgradeToolDlg::kProgressTimer));
      EXPECT_FALSE(Dlg().m_bUpdateFW);
      // Nothing is left behind.
      EXPECT_FALSE(pc->FileExists(kProgramDir + L"\\devconAMD64.exe"));
      EXPECT_FALSE(pc->FileExists(kProgramDir + L"\\TLX508xFWUpg.ini"));
      EXPECT_FALSE(pc->FileExists(testsupport::kCarriedImage));
      if (window) {
        // No view can close it here, so it closes by itself, with the failure's code.
        EXPECT_EQ(Dlg().RunModalLoop(), dlg::kResultOk);
        EXPECT_EQ(Dlg().m_iRet, -1);
      }
    }
  }
}

// With /DOS a console is attached and its output begins with the title line, which rfind(..., 0)
// == 0 checks as a prefix. Without /DOS no console is attached and nothing is printed.
TEST_F(StartupTest, ConsoleModePrintsTheTitleLineOtherwiseTheConsoleGoes) {
  ASSERT_EQ(Init(L"/DOS /A"), std::nullopt);
  EXPECT_EQ(Machine().ConsoleText().rfind(
                "=====TALX Hub FWUpg Tool(Korvane USB 3.2 Hub Firmware Update Tool Ver 3, 0, 0, 3)======\r\n", 0),
            0u);
  EXPECT_TRUE(Machine().ConsoleAttached());
  Reboot();
  ASSERT_EQ(Init(L"/A"), std::nullopt);
  EXPECT_FALSE(Machine().ConsoleAttached());
  EXPECT_EQ(Machine().ConsoleText(), "");
}

// ---------------------------------------------------------------- the start button

// A dump: `imageSize` image bytes, then the 57-byte trailer.
std::string Dump(size_t imageSize, uint16_t vid, uint16_t pid30, uint16_t pid20, const std::string& maker) {
  // The trailer is 6 version bytes, 1 type byte, three 2-byte ids and a 44-byte maker text: 6 + 1
  // + 6 + 44 = 57.
  std::string dump = testsupport::FirmwareImage(imageSize);
  const char version[] = {0x23, 0x09, 0x01, 0x0A, 0x0B, 0x7C};
  dump.append(version, 6);
  dump.push_back(1);  // type
  for (uint16_t id : {vid, pid30, pid20}) {
    // Each id is written low byte first, so 0x3a9e becomes 0x9e followed by 0x3a.
    dump.push_back(static_cast<char>(id & 0xFF));
    dump.push_back(static_cast<char>(id >> 8));
  }
  std::string text = maker;
  // resize pads a short maker text with NULs to 44 bytes and would cut a longer one.
  text.resize(44, '\0');
  return dump + text;
}

// A non-zero VID or PID in the trailer replaces the identification. A zero VID keeps the command
// line's 174D, and PIDs the command line never named stay empty. The maker text replaces /MSTR OLD
// even when it is empty, with its spaces trimmed. The six version bytes come back as 12 lowercase
// hex digits.
TEST_F(StartupTest, ADumpsTrailerSetsTheVersionAndTheSelection) {
  struct Case {
    const char* name;
    uint16_t vid, pid30, pid20;
    std::string maker;
    std::wstring wantVid, wantPid30, wantPid20, wantMaker;
    uint8_t checkMaker;
  };
  // "/VID 174D /MSTR OLD" on the command line; the trailer overrides what it names.
  const Case cases[] = {
      {"all zero", 0, 0, 0, "", L"174D", L"", L"", L"", 1},
      {"maker's ids", 0x3a9e, 0x0570, 0x0571, "  Korvane Hub  ", L"3A9E", L"0570", L"0571", L"Korvane Hub", 1},
      {"only a USB 2.0 id", 0, 0, 0xabcd, "X", L"174D", L"", L"ABCD", L"X", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reboot({{"filterDriver", {{"installed", true}}}});
    // The dump holds 600 image bytes plus the 57-byte trailer, 657 bytes in all.
    pc->PutFile(kProgramDir + L"\\TLX508XFW.BIN", Dump(600, c.vid, c.pid30, c.pid20, c.maker));
    ASSERT_EQ(Init(L"/A /VID 174D /MSTR OLD /U TLX508XFW.BIN"), std::nullopt);
    EXPECT_EQ(Dlg().m_strCurFileFWVer, L"2309010a0b7c");
    EXPECT_EQ(Dlg().m_ucFWType, 1);
    EXPECT_EQ(Utility().m_strVID_Indetify, c.wantVid);
    EXPECT_EQ(Utility().m_strPID30_Indetify, c.wantPid30);
    EXPECT_EQ(Utility().m_strPID20_Indetify, c.wantPid20);
    EXPECT_EQ(Utility().m_strManuString_Indetify, c.wantMaker);
    EXPECT_EQ(Utility().m_bChkManuString, c.checkMaker);
    EXPECT_EQ(Dlg().m_usDumpPID20, c.pid20);
    EXPECT_FALSE(Dlg().m_Model.Get(dlg::kIdStart).enabled);
  }
}

// A 56-byte dump is one byte shorter than the trailer. It fails with -14 and an "Invalid FW File"
// box. Auto mode ends in Init, while window mode waits for OK.
TEST_F(StartupTest, ADumpShorterThanItsTrailerEndsTheStartWithMinus14) {
  // It used to start no run and end with 0, the driver left installed.
  for (const wchar_t* line : {L"/DBG 3 /A /U TLX508XFW.BIN", L"/DBG 3 /U TLX508XFW.BIN"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(line)));
    Reboot({{"filterDriver", {{"installed", true}}}});
    pc->PutFile(kProgramDir + L"\\TLX508XFW.BIN", std::string(56, 'x'));
    const bool automatic = std::wstring(line).find(L"/A") != std::wstring::npos;
    EXPECT_EQ(Init(line), automatic ? std::optional<int>(-14) : std::nullopt);
    EXPECT_TRUE(DebugLogHas(L" mallco Fail !!! "));
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"Invalid FW File"});
    EXPECT_EQ(Dlg().m_iRet, -14);
    EXPECT_EQ(Result().text, L"Failed!!");
    EXPECT_EQ(g_MainThreadInfo.ucStatus, runstatus::kFinished);
    // The driver that was registered at boot is no longer registered after this failure.
    EXPECT_FALSE(Utility().bIsInstallTalxFilterDriverFromRegistry());
    EXPECT_FALSE(pc->FileExists(kProgramDir + L"\\devconAMD64.exe"));
    EXPECT_TRUE(pc->FileExists(kProgramDir + L"\\TLX508XFW.BIN"));  // the user's file stays
    if (!automatic) {
      EXPECT_EQ(Dlg().RunModalLoop(), dlg::kResultOk);
    }
  }
}

// The version is the file name without folder and extension, with the underscores removed, keeping
// its last 12 characters. "FW20230830150104X" has 17 characters, so it becomes "30830150104X". A
// "Config_" prefix, matched exactly as written, sets type 1. A dot in the folder name does not
// count as the extension.
TEST_F(StartupTest, ThePlainImagesVersionComesFromItsFileName) {
  struct Case {
    std::wstring path;
    std::wstring version;
    uint8_t type;
  };
  const Case cases[] = {
      {L"C:\\TLXTool\\230830_15_01_04.bin", L"230830150104", 0},
      {L"C:\\My_Files\\Config_230830_15_01_04.bin", L"230830150104", 1},
      {L"C:\\TLXTool\\CONFIG_230830_15_01_04.BIN", L"230830150104", 0},  // the parser's upper case
      {L"C:\\V1.2\\FW_2023_0830_1501_04_X.BIN", L"30830150104X", 0},
      {L"C:\\TLXTool\\FW.BIN", L"FW", 0},
      {L"NOEXTENSION", L"NOEXTENSION", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    Dlg().m_bUpdateFW = true;
    Dlg().m_ucFWType = 0;
    // Each press disables the start button, so it is enabled again before every case.
    Dlg().m_Model.Enable(dlg::kIdStart, true);
    Utility().m_strFWBinFilePath = c.path;
    Dlg().OnBnClickedButtonStart();
    EXPECT_EQ(Dlg().m_strCurFileFWVer, c.version);
    EXPECT_EQ(Dlg().m_ucFWType, c.type);
  }
}

// With m_bUpdateFW false, the file name is not parsed and the version stays as given. The run is
// still registered in g_MainThreadInfo.
TEST_F(StartupTest, CheckingKeepsTheVersionOfTheCommandLine) {
  Dlg().m_bUpdateFW = false;
  Dlg().m_strCurFileFWVer = L"KEPT";
  Utility().m_strFWBinFilePath = L"C:\\TLXTool\\230830_15_01_04.bin";
  Dlg().OnBnClickedButtonStart();
  EXPECT_EQ(Dlg().m_strCurFileFWVer, L"KEPT");
  EXPECT_EQ(g_MainThreadInfo.hWnd, &Dlg());
}

// ---------------------------------------------------------------- the progress timer

class ProgressTimerTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // The timer is running before each test, so the tests can see whether a tick stops it.
    Dlg().m_Loop.SetTimer(CMy508FWUpgradeToolDlg::kProgressTimer, CMy508FWUpgradeToolDlg::kProgressTimerMs);
  }
  int32_t Pos() { return Dlg().m_Model.Pos(dlg::kIdOverallProgress); }
  void Tick() { Dlg().OnTimer(CMy508FWUpgradeToolDlg::kProgressTimer); }
  void TearDown() override {
    // The shared run record is cleared so later tests do not see this test's status.
    g_MainThreadInfo.Reset();
    StartupTest::TearDown();
  }
};

// A finished status sets the bar to 100, colours it by bAllPass and stops the timer. The timer is
// started again for the second pass.
TEST_F(ProgressTimerTest, FinishedRunColoursTheBarAndStopsTheTimer) {
  for (uint8_t passed : {1, 0}) {
    Dlg().m_Loop.SetTimer(CMy508FWUpgradeToolDlg::kProgressTimer, 80);
    g_MainThreadInfo.ucStatus = runstatus::kFinished;
    g_MainThreadInfo.bAllPass = passed;
    Tick();
    EXPECT_EQ(Pos(), 100);
    EXPECT_EQ(Dlg().m_Model.Get(dlg::kIdOverallProgress).progress.barColour, passed ? kGreen : kRed);
    EXPECT_FALSE(Dlg().m_Loop.TimerRunning(CMy508FWUpgradeToolDlg::kProgressTimer));
  }
  EXPECT_TRUE(DebugLogHas(L"main  Finish!!!  "));
}

// While a question is open, the bar is reset to 1 and the tick sleeps 200 ms of virtual time.
TEST_F(ProgressTimerTest, AnOpenQuestionHoldsTheBar) {
  Dlg().m_Model.SetPos(dlg::kIdOverallProgress, 40);
  g_MainThreadInfo.ucStatus = runstatus::kQuestion;
  uint64_t before = os::Env().NowMs();
  Tick();
  EXPECT_EQ(Pos(), 1);
  EXPECT_EQ(os::Env().NowMs() - before, 200u);
}

// Otherwise each tick adds 1 and sleeps 50 ms: 98 goes to 99, then 100, then wraps to 0, taking
// 150 ms in all.
TEST_F(ProgressTimerTest, OtherwiseTheBarGrowsAndWraps) {
  g_MainThreadInfo.ucStatus = runstatus::kStarted;
  Dlg().m_Model.SetPos(dlg::kIdOverallProgress, 98);
  uint64_t before = os::Env().NowMs();
  Tick();
  EXPECT_EQ(Pos(), 99);
  Tick();
  EXPECT_EQ(Pos(), 100);
  Tick();
  EXPECT_EQ(Pos(), 0);
  EXPECT_EQ(os::Env().NowMs() - before, 150u);
  EXPECT_EQ(Machine().ConsoleText(), "");  // dots only in console mode
}

// Each tick rewrites the line with one more dot, from 1 up to 21. The 22nd tick blanks the line
// with 56 spaces and starts again at one dot.
TEST_F(ProgressTimerTest, ConsoleShowsSearchDotsWhileSearching) {
  Dlg().m_bConsole = true;
  g_MainThreadInfo.ucStatus = runstatus::kSearching;
  for (int i = 0; i < 22; ++i) Tick();
  std::string expected;
  for (int dots = 1; dots <= 21; ++dots) expected += "Search Hub" + std::string(dots, '.') + "\r";
  expected += "\r" + std::string(56, ' ') + "\r";
  expected += "Search Hub.\r";
  EXPECT_EQ(Machine().ConsoleText(), expected);
  // Not while another status holds.
  g_MainThreadInfo.ucStatus = runstatus::kSearchDone;
  // After the search is done, a tick prints nothing more.
  Tick();
  EXPECT_EQ(Machine().ConsoleText(), expected);
}

// ---------------------------------------------------------------- the dialog thread

TEST(DialogLoopTest, TicksFollowTheVirtualClockAndCommandsComeFirst) {
  // SimPc supplies the virtual clock that os::Env() reads.
  testsupport::SimPc pc;
  dlg::CDialogLoop loop;
  std::vector<uint64_t> ticks;
  std::vector<std::string> order;
  uint64_t start = os::Env().NowMs();
  // Ticks stay on multiples of 80 ms even though each handler sleeps 50 ms: 80, 160, 240, 320 and
  // 400. The posted command runs before the first tick.
  loop.SetTimer(1, 80);
  loop.Post([&] { order.push_back("command"); });
  dlg::CDialogLoop::Handlers handlers;
  handlers.ended = [&] { return ticks.size() == 5; };
  handlers.onTimer = [&](uint32_t id) {
    EXPECT_EQ(id, 1u);
    order.push_back("tick");
    ticks.push_back(os::Env().NowMs() - start);
    os::Env().Sleep(50);  // a handler slower than nothing, faster than the interval
  };
  loop.Run(handlers);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{80, 160, 240, 320, 400}));
  EXPECT_EQ(order.front(), "command");
}

// The first tick, at 80 ms, sleeps until 580. The ticks missed at 160 to 560 collapse into a
// single tick at 580, and the next one comes at 640, back on the 80 ms grid.
TEST(DialogLoopTest, ASlowHandlerGetsOneLateTickNotABurst) {
  testsupport::SimPc pc;
  dlg::CDialogLoop loop;
  std::vector<uint64_t> ticks;
  loop.SetTimer(1, 80);
  dlg::CDialogLoop::Handlers handlers;
  handlers.ended = [&] { return ticks.size() == 3; };
  handlers.onTimer = [&](uint32_t) {
    ticks.push_back(os::Env().NowMs());
    if (ticks.size() == 1) os::Env().Sleep(500);
  };
  loop.Run(handlers);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{80, 580, 640}));
}

// With no timer set, the loop waits until the command is posted at 1000 ms. The clock reads
// exactly 1000 afterwards, so the wait added no time of its own.
TEST(DialogLoopTest, ACommandPostedFromAnotherThreadEndsAnIdleLoop) {
  testsupport::SimPc pc;
  dlg::CDialogLoop loop;
  std::atomic<bool> ended{false};
  auto poster = os::Env().StartThread([&] {
    os::Env().Sleep(1000);
    loop.Post([&] { ended = true; });
  });
  dlg::CDialogLoop::Handlers handlers;
  handlers.ended = [&] { return ended.load(); };
  handlers.onTimer = [](uint32_t) {};
  loop.Run(handlers);
  EXPECT_TRUE(ended);
  EXPECT_EQ(os::Env().NowMs(), 1000u);
}

// Without a view, the modal loop closes with OK once the timer has seen the finished run. OK also
// removes the carried image.
TEST_F(StartupTest, WithoutAViewTheDialogClosesOnceTheRunIsOver) {
  ASSERT_EQ(Init(L"/DBG 3 /A"), std::nullopt);
  EXPECT_EQ(Dlg().RunModalLoop(), dlg::kResultOk);
  // The timer saw the finished run before the dialog closed.
  EXPECT_FALSE(Dlg().m_Loop.TimerRunning(CMy508FWUpgradeToolDlg::kProgressTimer));
  EXPECT_EQ(Dlg().m_Model.Pos(dlg::kIdOverallProgress), 100);
  EXPECT_TRUE(DebugLogHas(L"main  Finish!!!  "));
  EXPECT_FALSE(pc->FileExists(testsupport::kCarriedImage));  // OK cleaned up
}

// An attached view is called back on each refresh, and the dialog stays open until the view posts
// OK. Timer 7 fires every 1000 ms and keeps the refreshes coming after the progress timer has
// stopped, so there are more than five by 5000 ms.
TEST_F(StartupTest, AViewKeepsTheDialogOpenUntilItPressesOk) {
  ASSERT_EQ(Init(L"/A"), std::nullopt);
  int refreshes = 0;
  Dlg().vAttachView([&] {
    ++refreshes;
    // The view's user presses OK a while after the run has finished.
    if (Dlg().bRunOver() && os::Env().NowMs() >= 5000) Dlg().PostCommand(dlg::kIdOk);
  });
  dlg::CDialogLoop& loop = Dlg().m_Loop;
  loop.SetTimer(7, 1000);  // a view's own redraw timer
  EXPECT_EQ(Dlg().RunModalLoop(), dlg::kResultOk);
  EXPECT_GE(os::Env().NowMs(), 5000u);
  EXPECT_GT(refreshes, 5);
}

}  // namespace
