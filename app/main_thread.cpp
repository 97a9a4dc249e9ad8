// Placeholder of the main update driver until it is written: the run ends at
// once, so that start-up, the start button and the progress timer can be
// exercised on their own. `MainThreadFun` and the worker table reset belong to
// the main update driver and replace this file.
#include "app/main_thread.h"

#include "app/dialog.h"

MainThreadInfo g_MainThreadInfo;

uint32_t MainThreadFun(MainThreadInfo* pParam) {
  pParam->ucStatus = runstatus::kFinished;  // no hub is touched; m_iRet stays as it is
  return 1;
}

void CMy508FWUpgradeToolDlg::vResetWorkerRecords() {
  // The thread table and the eight worker start records are reset here.
}
