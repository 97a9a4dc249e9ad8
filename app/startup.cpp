// The dialog's initialisation: configuration, options, the instance check,
// console, progress bars and timer, the device console program, the filter
// driver check and installation, and finally the start button.
#include <cstdlib>
#include <optional>

#include "app/dialog.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "platform/driver_package.h"
#include "platform/hub_utility.h"

namespace {
constexpr const wchar_t* kInitDialog = L"CMy508FWUpgradeToolDlg::OnInitDialog";
constexpr size_t kSystemDirectoryChars = 260;  // GetSystemDirectoryW's buffer
}  // namespace

bool CMy508FWUpgradeToolDlg::OnInitDialog() {
  auto& env = os::Env();
  m_ucMsgBoxLevel = 0;
  // The unattended modes are known before the configuration is loaded, so
  // that a failure to load it waits for nobody in a silent or console run.
  vReadUnattendedModes();
  if (!bLoadConfiguration()) {
    vCreateView();
    vConfigurationFailed();
    return true;
  }
  vParseCommandLine();
  vCreateView();  // the run mode is known now; the run has not started

  m_Model.SetTitle(kTitle);
  LOG_MSG_IN(kInitDialog, L"FWUpgToolVersion [%s], pFWUpdateDlg->g_strInitCmd=[%s]", kTitle, g_strInitCmd);
  vPrepareControls();
  vCheckOtherInstance();

  env.SetCurrentDirectory(pUtility->m_szModuleDir);
  if (m_bConsole) {
    env.ConsoleWrite(wtext::AFormat("=====TALX Hub FWUpg Tool(%S)======\r\n", std::wstring(kTitle)));
  } else {
    env.DetachConsole();
  }

  vResetThreadTable();

  m_Model.SetRange(dlg::kIdOverallProgress, 0, 100);
  m_Model.SetStep(dlg::kIdOverallProgress, 1);
  m_Model.SetShowPercent(dlg::kIdOverallProgress, false);
  m_Model.SetBarColour(dlg::kIdOverallProgress, dlg::kPassColour);
  for (uint32_t bar : dlg::kIdRowProgress) {
    m_Model.SetRange(bar, 0, 100);
    m_Model.SetStep(bar, 1);
    m_Model.SetBarColour(bar, dlg::kPassColour);
  }
  m_Loop.SetTimer(kProgressTimer, kProgressTimerMs);

  if (!bAddDevconFile()) return true;
  pUtility->vLoadRegTableFromFile();
  if (!bCheckFilterDriver()) return true;  // the failure is shown; no run starts

  LOG_MSG_IN(kInitDialog, L"OnBnClickedStartButton:: fw path=[%ls],", pUtility->m_strFWBinFilePath);
  // The start button's command is sent, not posted: the run starts before the dialog shows.
  OnCommand(dlg::kIdStart);
  return true;
}

void CMy508FWUpgradeToolDlg::vCheckOtherInstance() {
  auto& utility = *pUtility;
  int count = utility.DetectProcess(kProgramFile);
  if (count <= 1) return;
  // The first copy the process list shows is ended, whichever it is.
  uint32_t processId = utility.GetProcessID(kProgramFile);
  bool killed = utility.KillProcess(processId, 0);
  LOG_MSG_IN(kInitDialog, L"iProcessCount: %d , dwProcessID : %d dwErrorCode %d", count, processId,
             killed ? os::err::kSuccess : os::err::kAccessDenied);
}

void CMy508FWUpgradeToolDlg::vResetThreadTable() {
  g_MainThreadInfo.Reset();
  m_pMainThreadInfo = nullptr;
  vResetWorkerRecords();
}

bool CMy508FWUpgradeToolDlg::bAddDevconFile() {
  if (nADD_Delete_DevconFile(pUtility->m_szModuleDir, true) == 0) return true;
  LOG_ERR_IN(kInitDialog, L"nADD_Delete_DevconFile Failed(%s]", pUtility->m_szModuleDir);
  vShowMessage(L"extra necessary files failed!!", msgkind::kError, 0);
  vShowUpddateResult(L"Failed!!", resultcolour::kRed, 40);
  m_bSilent = true;  // the run cannot go on: the process ends in any mode
  m_bKeepFilterDriver = true;  // the driver was not looked at yet: it stays as it is
  vEndWithoutRun(exitcode::kExtraFilesFailed);
  return false;
}

void CMy508FWUpgradeToolDlg::vFilterDriverInstallFailed() {
  vShowMessage(L"Please install Korvane Filter Driver !!", msgkind::kError, 0);
  vShowUpddateResult(L"Failed!!", resultcolour::kRed, 40);
  m_bSilent = true;
  // The tool installed no driver: no uninstall script runs for it.
  m_bKeepFilterDriver = true;
  vEndWithoutRun(exitcode::kNoFilterDriver);
  std::abort();  // not reached: the process ends in silent mode
}

std::optional<std::wstring> CMy508FWUpgradeToolDlg::strInstalledDriverVersion() {
  auto& utility = *pUtility;
  const std::wstring tail =
      wtext::WFormat(driverpkg::kInstalledDriverFormat, driverpkg::kDriversFolderName, driverpkg::kInstalledDriverName);
  // The dialog thread sees the real system folder (redirection is off for it
  // under WOW64); a 32-bit copy may lie in SysWOW64 instead.
  std::wstring path = os::Env().SystemDirectory().substr(0, kSystemDirectoryChars) + tail;
  if (!utility.bFindFileExists(path)) {
    path = utility.IsWow64() ? driverpkg::kSysWow64 + tail : std::wstring();
    if (!path.empty() && !utility.bFindFileExists(path)) path.clear();
  }
  if (path.empty()) {
    vHideHubRows();
    vShowMessage(L"Can not find Korvane Filter Driver !!", msgkind::kError, mbstyle::kIconWarning);
    vShowUpddateResult(L"Failed!!", resultcolour::kRed, 40);
    // Ends the process in the unattended modes; window mode shows the
    // failure and no run starts. The tool installed no driver: it stays.
    m_bKeepFilterDriver = true;
    vEndWithoutRun(exitcode::kNoFilterDriver);
    return std::nullopt;
  }
  return utility.vGetFileVersionInfo(path);
}

bool CMy508FWUpgradeToolDlg::bCheckFilterDriver() {
  const std::wstring tempPath = os::Env().TempPath();
  if (!pUtility->bIsInstallTalxFilterDriverFromRegistry() && InstallFilterDriver(tempPath) != 0)
    vFilterDriverInstallFailed();
  std::optional<std::wstring> version = strInstalledDriverVersion();
  if (!version) return false;
  if (version->empty() || wtext::Upper(*version) != wtext::Upper(driverpkg::kCarriedVersion)) {
    if (InstallFilterDriver(tempPath) != 0) vFilterDriverInstallFailed();
  }
  return true;
}
