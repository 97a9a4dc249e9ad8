// Steps 18 to 20 of the main update thread: the hubs' results, then the end
// every run goes through: clean-up of the configuration file, the device
// console program, the driver package and the power-management settings, the
// final text, and after a passed update the power-off message and the restart.
#include <algorithm>

#include "app/debug_log.h"
#include "app/dialog.h"
#include "app/main_run.h"
#include "app/wformat.h"
#include "platform/hub_utility.h"

namespace mainrun {

namespace {
constexpr const wchar_t* kFn = L"MainThreadFun";
constexpr const wchar_t* kPowerOffMessage =
    L"The firmware update process is successful.\r\n** Please AC POWER OFF to reload firmware. **\r\n";
// The exit code of a run that did not pass when no step recorded a code of its own.
constexpr int32_t kRunFailed = -1;
}  // namespace

void CMainRun::CollectResults() {
  const auto& dlg = m_Dlg;
  for (uint8_t i = 0; i < m_ucHubCount; ++i) {
    const HubListEntry& e = dlg.m_HubList.entry[i];
    const int update = e.m_bUpdateFWResult, reload = e.m_bReloadFWResult, check = e.m_bChkFWResult;
    if (dlg.m_bUpdateFW) {
      if (!update) {
        vDEBUG_ERR_printf(L"%s:%d: Update FW failed[%d], m_bUpdateFWResult [%d],m_bReloadFWResult[%d] ", kFn, __LINE__,
                          i, update, reload);
        m_bAllPass = false;
        break;
      }
      vDEBUG_MSG_printf(L"%s:%d: Update FW PASS, target[%d], m_bUpdateFWResult [%d],m_bReloadFWResult[%d] ", kFn,
                        __LINE__, i, update, reload);
    }
    if (dlg.m_bCheckFWVersion) {
      if (!check) {
        vDEBUG_ERR_printf(L"%s:%d: [%d]Version Check Failed, ,m_bChkFWResult[%d] ", kFn, __LINE__, i, check);
        m_bAllPass = false;
        break;
      }
      vDEBUG_MSG_printf(L"%s:%d: Check FW [%d]m_bChkFWResult[%d] ", kFn, __LINE__, i, check);
    }
    // An export that wrote no file is a failed run, not a passed one.
    if (dlg.m_bExportFW && !e.m_bExportResult) {
      vDEBUG_ERR_printf(L"%s:%d: [%d]Export SPIROM Failed, m_bExportResult[%d] ", kFn, __LINE__, i,
                        static_cast<int>(e.m_bExportResult));
      m_bAllPass = false;
      break;
    }
  }
  // A worker that recorded a failure code (its hub did not come back, or
  // not with the image's version) failed the run, whatever its flags say.
  if (m_Dlg.m_iRet != 0) m_bAllPass = false;
  vDEBUG_MSG_printf(L"%s:%d:  Final result bAllPass [%d] ", kFn, __LINE__, m_bAllPass ? 1 : 0);
}

void CMainRun::End() {
  auto& env = os::Env();
  try {
    // Workers left running by a failure above are stopped before anything
    // they use is taken away.
    m_Dlg.vStopChildThreads();
    m_Dlg.m_Ini.vDeleteINIFile(m_Utility.m_szModuleDir);
    vDEBUG_MSG_printf(L"%s:%d: Device Number : %d", kFn, __LINE__, m_ucHubCount);
    m_Dlg.vCleanUpDriverPackage();
    RestorePowerManagement();
  } catch (const std::exception&) {
    vDEBUG_ERR_printf(L"%s:%d: Catch Error, Error=%d ", kFn, __LINE__, 0);
  }

  // A run that did not pass never ends with the code of success.
  if (!m_bAllPass && m_Dlg.m_iRet == 0) m_Dlg.m_iRet = kRunFailed;
  m_Info.bAllPass = m_bAllPass ? 1 : 0;
  m_Info.ucStatus = runstatus::kFinished;
  m_Dlg.m_bRunSettled = true;  // cleaned up, outcome final: OK may end the process from here on
  ShowFinalText();

  vDEBUG_MSG_printf(L"%s:%d: bReboot[%d], bAllPass[%d], m_iRet[%d]", kFn, __LINE__, m_bReboot ? 1 : 0,
                    m_bAllPass ? 1 : 0, m_Dlg.m_iRet.load());
  if (m_bReboot && m_ucHubCount > 0 && UpdatePassed()) {
    m_Dlg.vShowMessage(kPowerOffMessage, msgkind::kWarning, mbstyle::kIconWarning);
    m_Utility.bRestartSystem();
  }
  env.Sleep(500);
  m_Dlg.m_Model.Enable(dlg::kIdOk, true);
  m_Dlg.vRemoveBinFiles();
}

void CMainRun::RestorePowerManagement() {
  // The records the discovery holds now, and those of the search: a hub
  // that did not come back after its reset is no longer in the former, and
  // its setting must still be switched on again.
  std::vector<DriverInfo> records = m_SearchedHubs;
  const CTalxHubDev& hubs = m_Utility.m_TalxHubDev;
  for (uint8_t i = 0; i < hubs.m_DriverNum && i < kMaxDriverInfo; ++i) {
    const DriverInfo& now = hubs.m_DriverInfo[i];
    bool known = std::any_of(records.begin(), records.end(),
                             [&](const DriverInfo& r) { return fmt::Upper(r.DriverName) == fmt::Upper(now.DriverName); });
    if (!known) records.push_back(now);
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const DriverInfo& record = records[i];
    HubPowerInfo power;
    power.strConnectedHubName = record.DriverName;
    power.strVID = record.VID;
    power.strPID = record.PID;
    power.strbcdUSB = record.bcdUSB;
    power.strHostDescription = record.HostName;
    // The hub's device path names the device key whose setting the walk
    // switched off; its hardware identifier alone names no device key.
    power.strHardwareID = L"\\\\?\\" + record.DriverName;
    power.ucMakersHost = 0;
    vDEBUG_MSG_printf(L"%s:%d:  Set Power Management registery to be active!!!m_DriverNum=%d ", kFn, __LINE__,
                      static_cast<int>(i));
    if (!m_Dlg.m_bKeepFilterDriver) m_bReboot = m_Utility.bSetHubPowerManagementByRegistry(power, 1);
  }
}

void CMainRun::ShowFinalText() {
  const int32_t code = m_Dlg.m_iRet;
  const std::wstring failed = fmt::WFormat(L"Failed!!(%d)", code);
  if (m_ucHubCount == 0) {
    m_Dlg.vShowUpddateResult(failed, resultcolour::kRed, 30);
  } else if (m_bTimedOut) {
    m_Dlg.vShowUpddateResult(fmt::WFormat(L"TimeOut!!(%d)", code), resultcolour::kRed, 40);
  } else if (m_bAlreadyLatest) {
    m_Dlg.vShowUpddateResult(fmt::WFormat(L"The lastest Version!!(%d)", code), resultcolour::kGreen, 30);
  } else if (!m_bAllPass) {
    m_Dlg.vShowUpddateResult(failed, resultcolour::kRed, 40);
  } else {
    m_Dlg.vShowUpddateResult(L"Pass!!\nPlease AC POWER OFF!", resultcolour::kGreen, 40);
  }
}

bool CMainRun::UpdatePassed() const {
  // The power-off message announces a successful firmware update and the
  // restart loads it: neither follows a run that failed, timed out, found
  // every hub current already or only checked or reported.
  return m_Dlg.m_bUpdateFW && !m_Dlg.m_bOutputVerFile && !m_Dlg.m_bCompareSN && m_bAllPass && !m_bTimedOut &&
         !m_bAlreadyLatest;
}

}  // namespace mainrun
