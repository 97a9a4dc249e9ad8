// The per-hub workers' reports shown in the dialog, the options the dialog
// gives them, and their thread entry.
#include "app/dialog_workers.h"

#include "app/dialog.h"
#include "engine/hub_worker.h"
#include "platform/hub_utility.h"

// ---------------------------------------------------------------- sink

void CDialogWorkerSink::Started(uint8_t target) {
  BarColour(target, dlg::kPassColour);
  Progress(target, 0);
}

void CDialogWorkerSink::Progress(uint8_t target, int32_t position) {
  if (target < dlg::kHubRows) m_Dlg.m_Model.SetPos(dlg::kIdRowProgress[target], position);
}

void CDialogWorkerSink::ResultText(const std::wstring& text) { m_Dlg.vSetResultMessage(text); }

void CDialogWorkerSink::ExitCode(int32_t code) { m_Dlg.m_iRet = code; }

void CDialogWorkerSink::ConsoleLine(const std::string& line) { os::Env().ConsoleWrite(line); }

void CDialogWorkerSink::Finished(uint8_t target, bool passed, const std::wstring& version) {
  BarColour(target, passed ? dlg::kPassColour : dlg::kFailColour);
  if (passed && target < dlg::kHubRows) m_Dlg.m_Model.SetText(dlg::kIdRowVersion[target], version);
}

void CDialogWorkerSink::BarColour(uint8_t target, uint32_t colour) {
  if (target < dlg::kHubRows) m_Dlg.m_Model.SetBarColour(dlg::kIdRowProgress[target], colour);
}

// ---------------------------------------------------------------- options

void CMy508FWUpgradeToolDlg::vPrepareWorkerOptions() {
  m_WorkerOptions = hubworker::WorkerOptions{
      .bCheckFWVersion = m_bCheckFWVersion,
      .bUpdateFW = m_bUpdateFW,
      .bExportFW = m_bExportFW,
      .bConsole = m_bConsole,
      .bReload = m_Ini.m_ucEnableRelinkAfterFWUpg == 1,
      // Asked to update hubs that already run the version: their images
      // may still differ from the file's (image 1 cut short by a power
      // loss while image 0 boots the new firmware).
      .bRewriteCurrent =
          m_bMPMode || (m_pMainThreadInfo && m_pMainThreadInfo->ucStatus == runstatus::kUpdateAgain),
      .ucFWType = m_ucFWType,
      .strChkFWVer = m_strChkFWVer,
      .strCurFileFWVer = m_strCurFileFWVer,
  };
}

// ---------------------------------------------------------------- thread entry

uint32_t ChildThreadFun(ChildThreadInfo* pChildThreadInfo) {
  if (!pChildThreadInfo || !pFWUpdateDlg || !pUtility) return 0;
  CMy508FWUpgradeToolDlg& dlg = *pFWUpdateDlg;
  return hubworker::RunWorker(*pChildThreadInfo, {dlg.m_WorkerOptions, dlg.m_WorkerSink, dlg.m_HubList,
                                                  dlg.m_ChildThreadInfo, *pUtility});
}
