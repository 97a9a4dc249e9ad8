// The main update thread `MainThreadFun`: it searches the hubs, decides from
// the run mode what to do with them, stops early when they already carry the
// image's version, prepares the firmware data, runs one worker per hub and
// reports. Every path ends in the same end steps (main_thread_end.cpp), so
// the driver package, the temporary files and the power-management settings
// are cleaned up whatever happened.
#include "app/main_thread.h"

#include <exception>
#include <mutex>

#include "app/dialog.h"
#include "app/main_run.h"
#include "base/debug_log.h"
#include "base/wide_text.h"
#include "engine/firmware_image.h"
#include "engine/last_error.h"
#include "platform/hub_utility.h"

// The run's state record, which the dialog reads too; bRunOver, for example, checks its ucStatus.
MainThreadInfo g_MainThreadInfo;

namespace mainrun {

namespace {
constexpr const wchar_t* kLogScope = L"MainThreadFun";
constexpr size_t kMaxConfiguredVersions = 16;
// The answer vShowMessage gives when the person picks Cancel.
constexpr uint8_t kStatusAnswerCancel = 2;
constexpr const wchar_t* kLatestQuestion =
    L"The Firmware version has been the latest version.\r\n Click \"OK\" to forcely update again.\r\n Click "
    L"\"Cancel\" to exit this utility.\n";
}  // namespace

CMainRun::CMainRun(MainThreadInfo& info, CMy508FWUpgradeToolDlg& dlg, CHubUtility& utility)
    : m_Info(info), m_Dlg(dlg), m_Utility(utility) {}

// Only std::exception is caught. After one, the run counts as failed, and End still runs however
// far the body got.
void CMainRun::Run() {
  try {
    Body();
  } catch (const std::exception&) {
    LOG_ERR(L"Catch Error, Error=%d ", engine::GetLastIoError());
    m_bAllPass = false;
  }
  End();
}

// The run is marked failed before End, so the end steps report it as not passed.
void CMainRun::EndWithoutRun() {
  m_bNotStarted = true;
  m_bAllPass = false;
  End();
}

// A step that answers false ends the run there; the later steps are skipped, but Run still calls
// End.
void CMainRun::Body() {
  if (!Search()) return;
  if (!ExpectedHubCount()) return;
  if (!Dispatch()) return;
  if (!PrepareFirmware()) return;
  RunWorkers();
  CollectResults();
}

bool CMainRun::Search() {
  LOG_MSG(L"  MainThreadFun !!! ");
  // Set first, so that vPrepareWorkerOptions can later read the run status through the dialog.
  m_Dlg.m_pMainThreadInfo = &m_Info;
  m_Dlg.m_Model.SetPos(dlg::kIdOverallProgress, 0);
  m_Dlg.vShowUpddateResult(L"Search Target Hub...", resultcolour::kBlue, 34);
  m_Info.ucStatus = runstatus::kSearching;
  m_Dlg.vScanUSBPort();
  m_Info.ucStatus = runstatus::kSearchDone;
  // The results of all kMaxChildThreads entries are cleared, not only those of the hubs found, so
  // no entry keeps a result from an earlier run.
  for (size_t i = 0; i < kMaxChildThreads; ++i) {
    HubListEntry& entry = m_Dlg.m_HubList.entry[i];
    entry.m_bUpdateConfigResult = 0;
    entry.m_bUpdateFWResult = 0;
    entry.m_bReloadFWResult = 0;
  }
  m_ucHubCount = m_Dlg.m_HubList.m_ucCount;
  // A hub that was found can still be refused; m_strSearchRejection then takes the place of the
  // not-found text.
  if (m_ucHubCount > 0 && m_Dlg.m_strSearchRejection.empty()) return true;

  const std::wstring text = m_ucHubCount > 0 ? m_Dlg.m_strSearchRejection
                                             : L"Can't Find TLX508x Hub Controller in current platform";
  if (m_ucHubCount > 0) m_Dlg.vShowMessage(text, msgkind::kError, mbstyle::kIconError);
  m_Dlg.vHideHubRows();
  m_Dlg.m_Model.Enable(dlg::kIdStart, false);
  m_Dlg.vShowUpddateResult(text, resultcolour::kRed, 20);
  m_Info.ucStatus = runstatus::kFinished;
  os::Env().Sleep(100);
  m_Dlg.m_Model.Enable(dlg::kIdOk, true);
  if (m_Dlg.m_bConsole) os::Env().ConsoleWrite(wtext::AFormat("%S\n", text));
  // The message box above already gave the console its reason line.
  if (m_ucHubCount == 0) m_Dlg.vReportReason(msgkind::kError, text);
  m_bAllPass = false;
  return false;
}

bool CMainRun::Dispatch() {
  auto& dlg = m_Dlg;
  // Shows the version the run compares against: the checked one in check mode, otherwise the
  // file's.
  dlg.m_Model.SetText(dlg::kIdFWVersion, dlg.m_bCheckFWVersion ? dlg.m_strChkFWVer : dlg.m_strCurFileFWVer);
  dlg.vShowUpddateResult(L"Processing!!", resultcolour::kBlue, 40);
  m_Info.ucHubCount = m_ucHubCount;
  dlg.vShowHubInfo(m_ucHubCount);
  if (dlg.m_bConsole) os::Env().ConsoleWrite(wtext::AFormat("\nFind %d TALX Hub \r\n", m_ucHubCount));

  // The version-file and serial-compare tasks run here instead of the workers; a task result of 0
  // paints every bar in the pass colour.
  if (dlg.m_bOutputVerFile) {
    ReportTask(dlg.outputFWVersionTask());
    return false;
  }
  if (dlg.m_bUpdateFW && dlg.m_strCurFileFWVer.empty()) {
    dlg.vShowMessage(L"Cannot Get FW File Version...", msgkind::kError, mbstyle::kIconError);
    m_Info.ucStatus = runstatus::kFinished;
    AllBars(false);
    m_bAllPass = false;
    return false;
  }
  if (dlg.m_bCompareSN) {
    ReportTask(dlg.nCmpHubSNTask());
    return false;
  }
  // MP mode, check and export send every hub to the workers without the already-latest test below.
  if (dlg.m_bMPMode || dlg.m_bCheckFWVersion || dlg.m_bExportFW) return true;

  // Hubs that already carry the image's version.
  for (uint8_t i = 0; i < m_ucHubCount; ++i) {
    HubListEntry& entry = dlg.m_HubList.entry[i];
    // A hub already on the file's version gets both results set to 1 and a full bar in the pass
    // colour.
    if (!fwimage::SameVersion(dlg.m_strCurFileFWVer, entry.m_strFWVersion)) continue;
    entry.m_bUpdateFWResult = 1;
    entry.m_bReloadFWResult = 1;
    if (i < dlg::kHubRows) {
      dlg.m_Model.SetBarColour(dlg::kIdRowProgress[i], dlg::kPassColour);
      dlg.m_Model.SetPos(dlg::kIdRowProgress[i], 100);
    }
    if (dlg.m_bConsole) {
      os::Env().ConsoleWrite(wtext::AFormat(
          "===Hub[%d], FW Versoin[%S] The Firmware version has been the latest version\n", i, entry.m_strFWVersion));
    }
    ++m_ucLatestCount;
  }
  // The display mode never decides which hubs are updated: the console only
  // ends the run early when every hub carries the version already.
  if (dlg.m_bConsole && m_ucLatestCount == m_ucHubCount) {
    m_Info.ucStatus = runstatus::kEndedEarly;
    m_bAlreadyLatest = true;
    return false;
  }

  // With the INI check on, at least one hub must run one of the configured versions; otherwise the
  // run ends early as failed.
  if (dlg.m_Ini.m_ucCheckFWVersion == 1 && !ConfiguredVersionMatches()) {
    m_Info.ucStatus = runstatus::kEndedEarly;
    m_bAllPass = false;
    return false;
  }

  // Outside console mode, every hub being on the latest version asks the person. OK continues as
  // kUpdateAgain, which makes vPrepareWorkerOptions set bRewriteCurrent.
  if (m_ucLatestCount == m_ucHubCount) {
    m_Info.ucStatus = runstatus::kQuestion;
    int answer = dlg.vShowMessage(kLatestQuestion, msgkind::kWarning, mbstyle::kOkCancel | mbstyle::kIconWarning);
    if (answer == kStatusAnswerCancel) {
      m_Info.ucStatus = runstatus::kEndedEarly;
      m_bAlreadyLatest = true;
      return false;
    }
    m_Info.ucStatus = runstatus::kUpdateAgain;
  }
  return true;
}

bool CMainRun::ConfiguredVersionMatches() {
  // "fw_version" may list several versions separated by ";".
  std::vector<std::wstring> versions;
  const std::wstring& list = m_Dlg.m_Ini.m_strFWVersion;
  size_t start = 0;
  // start <= size lets a trailing ';' add an empty last entry, which the match below skips. "A;B;"
  // gives A, B and an empty string, and at most 16 entries are read.
  while (versions.size() < kMaxConfiguredVersions && start <= list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    versions.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  int lastIndex = 0;
  std::wstring lastVersion;
  // Any hub on any listed version is enough. When none matches, the failure text names the last
  // hub checked, index m_ucHubCount - 1.
  for (uint8_t i = 0; i < m_ucHubCount; ++i) {
    const std::wstring& version = m_Dlg.m_HubList.entry[i].m_strFWVersion;
    lastIndex = i;
    lastVersion = version;
    for (const std::wstring& wanted : versions)
      if (!wanted.empty() && fwimage::SameVersion(version, wanted)) return true;
  }
  const std::wstring why = wtext::WFormat(L"Dev[%d]: FW version is not correct, Target[%s]", lastIndex, lastVersion);
  LOG_ERR(L"%s", why);
  m_Dlg.vReportReason(msgkind::kError, why);
  return false;
}

void CMainRun::ReportTask(int32_t result) {
  // A task result of 0 is a pass; any other value fails the run.
  m_bAllPass = result == 0;
  AllBars(m_bAllPass);
}

void CMainRun::AllBars(bool pass) {
  const uint32_t colour = pass ? dlg::kPassColour : dlg::kFailColour;
  // Only hubs with a row on screen, at most five, get their bar painted.
  for (uint8_t i = 0; i < m_ucHubCount && i < dlg::kHubRows; ++i) {
    m_Dlg.m_Model.SetBarColour(dlg::kIdRowProgress[i], colour);
    m_Dlg.m_Model.SetPos(dlg::kIdRowProgress[i], 100);
  }
}

}  // namespace mainrun

uint32_t MainThreadFun(MainThreadInfo* pParam) {
  // Answers 1 in every case, also when the dialog or the utility object is missing and nothing
  // runs.
  if (!pParam || !pFWUpdateDlg || !pUtility) return 1;
  mainrun::CMainRun run(*pParam, *pFWUpdateDlg, *pUtility);
  run.Run();
  return 1;
}

// Runs only the end steps, so a run that cannot start still goes through End.
void EndRunThatCannotStart(MainThreadInfo* pParam) {
  if (!pParam || !pFWUpdateDlg || !pUtility) return;
  mainrun::CMainRun run(*pParam, *pFWUpdateDlg, *pUtility);
  run.EndWithoutRun();
}

void CMy508FWUpgradeToolDlg::vResetWorkerRecords() {
  vStopChildThreads();
  for (ChildThreadInfo& record : m_ChildThreadInfo) {
    record.hWnd = nullptr;
    record.ucTargetNumber = 0;
    record.ucTargetCount = 0;
    record.fElapsedTime = 0.0F;
    record.ucReserved = 0;
    record.ucThreadState = childstate::kIdle;
  }
}

void CMy508FWUpgradeToolDlg::vSetResultMessage(const std::wstring& text) {
  // Workers set this text through their sink from their own threads, so it has its own mutex,
  // apart from the model's lock.
  std::lock_guard guard(m_ResultMessageLock);
  m_strResultMessage = text;
}

std::wstring CMy508FWUpgradeToolDlg::strResultMessage() {
  std::lock_guard guard(m_ResultMessageLock);
  return m_strResultMessage;
}
