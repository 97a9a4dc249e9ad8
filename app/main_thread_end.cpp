// The end of the main update thread: the hubs' results, then the end
// every run goes through: clean-up of the configuration file, the device
// console program, the driver package and the power-management settings, the
// final text, and after a passed update the power-off message and the restart.
#include <algorithm>

#include "app/dialog.h"
#include "app/main_run.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "platform/hub_utility.h"

namespace mainrun {

namespace {
constexpr const wchar_t* kLogScope = L"MainThreadFun";
constexpr const wchar_t* kPowerOffMessage =
    L"The firmware update process is successful.\r\n** Please AC POWER OFF to reload firmware. **\r\n";
}  // namespace

void CMainRun::CollectResults() {
  const auto& dlg = m_Dlg;
  for (uint8_t i = 0; i < m_ucHubCount; ++i) {
    const HubListEntry& e = dlg.m_HubList.entry[i];
    const int update = e.m_bUpdateFWResult, reload = e.m_bReloadFWResult, check = e.m_bChkFWResult;
    if (dlg.m_bUpdateFW) {
      if (!update) {
        LOG_ERR(L"Update FW failed[%d], m_bUpdateFWResult [%d],m_bReloadFWResult[%d] ", i, update, reload);
        m_bAllPass = false;
        break;
      }
      LOG_MSG(L"Update FW PASS, target[%d], m_bUpdateFWResult [%d],m_bReloadFWResult[%d] ", i, update, reload);
    }
    if (dlg.m_bCheckFWVersion) {
      if (!check) {
        LOG_ERR(L"[%d]Version Check Failed, ,m_bChkFWResult[%d] ", i, check);
        m_bAllPass = false;
        break;
      }
      LOG_MSG(L"Check FW [%d]m_bChkFWResult[%d] ", i, check);
    }
    // An export that wrote no file is a failed run, not a passed one.
    if (dlg.m_bExportFW && !e.m_bExportResult) {
      LOG_ERR(L"[%d]Export SPIROM Failed, m_bExportResult[%d] ", i, static_cast<int>(e.m_bExportResult));
      m_bAllPass = false;
      break;
    }
  }
  // A worker that recorded a failure code (its hub did not come back, or
  // not with the image's version) failed the run, whatever its flags say.
  if (m_Dlg.m_iRet != 0) m_bAllPass = false;
  LOG_MSG(L" Final result bAllPass [%d] ", m_bAllPass ? 1 : 0);
}

void CMainRun::End() {
  auto& env = os::Env();
  try {
    // Workers left running by a failure above are stopped before anything
    // they use is taken away.
    m_Dlg.vStopChildThreads();
    m_Dlg.m_Ini.vDeleteINIFile(m_Utility.m_szModuleDir);
    LOG_MSG(L"Device Number : %d", m_ucHubCount);
    m_Dlg.vCleanUpDriverPackage();
    RestorePowerManagement();
  } catch (const std::exception&) {
    LOG_ERR(L"Catch Error, Error=%d ", 0);
  }

  // A run that did not pass never ends with the code of success.
  if (!m_bAllPass && m_Dlg.m_iRet == 0) m_Dlg.m_iRet = exitcode::kRunFailed;
  m_Info.bAllPass = m_bAllPass ? 1 : 0;
  m_Info.ucStatus = runstatus::kFinished;
  m_Dlg.m_bRunSettled = true;  // cleaned up, outcome final: OK may end the process from here on
  ShowFinalText();
  ReportFailureReason();

  LOG_MSG(L"bReboot[%d], bAllPass[%d], m_iRet[%d]", m_bReboot ? 1 : 0, m_bAllPass ? 1 : 0, m_Dlg.m_iRet.load());
  if (m_bReboot && m_ucHubCount > 0 && UpdatePassed()) {
    m_Dlg.vShowMessage(kPowerOffMessage, msgkind::kWarning, mbstyle::kIconWarning);
    m_Utility.bRestartSystem();
  }
  env.Sleep(500);
  m_Dlg.m_Model.Enable(dlg::kIdOk, true);
  m_Dlg.vRemoveBinFiles();
}

void CMainRun::RestorePowerManagement() {
  // Every setting the run changed goes back to what it was, also those of
  // halves rejected after the change and of hubs that did not come back.
  if (m_Dlg.m_bKeepFilterDriver) return;
  bool restored = m_Utility.bRestoreHubPowerManagement();
  if (m_ucHubCount > 0) m_bReboot = m_bReboot && restored;
}

void CMainRun::ShowFinalText() {
  const int32_t code = m_Dlg.m_iRet;
  const std::wstring failed = wtext::WFormat(L"Failed!!(%d)", code);
  if (m_bNotStarted) {
    m_Dlg.vShowUpddateResult(L"Failed!!", resultcolour::kRed, 40);  // as every start-up failure shows it
  } else if (m_ucHubCount == 0) {
    m_Dlg.vShowUpddateResult(failed, resultcolour::kRed, 30);
  } else if (m_bTimedOut) {
    m_Dlg.vShowUpddateResult(wtext::WFormat(L"TimeOut!!(%d)", code), resultcolour::kRed, 40);
  } else if (m_bAlreadyLatest) {
    m_Dlg.vShowUpddateResult(wtext::WFormat(L"The lastest Version!!(%d)", code), resultcolour::kGreen, 30);
  } else if (!m_bAllPass) {
    m_Dlg.vShowUpddateResult(failed, resultcolour::kRed, 40);
  } else {
    m_Dlg.vShowUpddateResult(L"Pass!!\nPlease AC POWER OFF!", resultcolour::kGreen, 40);
  }
}

void CMainRun::ReportFailureReason() {
  // The console's reason for a failed run that has given none yet: what a
  // worker said last, else the final text.
  std::wstring why = m_Dlg.strResultMessage();
  if (why.empty()) why = m_Dlg.m_Model.Text(dlg::kIdResult);
  m_Dlg.vEnsureReason(m_Dlg.m_iRet, m_bTimedOut ? msgkind::kTimeOut : msgkind::kError, why);
}

bool CMainRun::UpdatePassed() const {
  // The power-off message announces a successful firmware update and the
  // restart loads it: neither follows a run that failed, timed out, found
  // every hub current already or only checked or reported.
  return m_Dlg.m_bUpdateFW && !m_Dlg.m_bOutputVerFile && !m_Dlg.m_bCompareSN && m_bAllPass && !m_bTimedOut &&
         !m_bAlreadyLatest;
}

}  // namespace mainrun
