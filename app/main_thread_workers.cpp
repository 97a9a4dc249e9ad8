// The workers of the main update thread: one worker per hub, the wait for
// them with the release of the hubs' processor resets level by level, and the
// time-out that gives up the workers still running.
#include <algorithm>

#include "app/dialog.h"
#include "app/main_run.h"
#include "base/debug_log.h"
#include "engine/child_thread_info.h"
#include "platform/hub_utility.h"

namespace mainrun {

namespace {
constexpr const wchar_t* kLogScope = L"MainThreadFun";
constexpr uint32_t kXpStartPauseMs = 250;
}  // namespace

void CMainRun::RunWorkers() {
  m_Utility.vInitializeCriticalSection();
  if (m_Utility.GetOSVersion() == oscode::kWinXP) os::Env().Sleep(kXpStartPauseMs);
  m_Dlg.m_Model.Show(dlg::kIdAttention, true);
  StartWorkers();
  WaitForWorkers();
  // Every worker has finished or was given up: their threads end now.
  m_Dlg.vStopChildThreads();
}

void CMainRun::StartWorkers() {
  // The worker table has 8 records: a ninth hub and those after it get no
  // worker, so their results stay unset and the run cannot pass.
  m_ucWorkerCount = std::min<uint8_t>(m_ucHubCount, kMaxChildThreads);
  m_Dlg.vPrepareWorkerOptions();
  for (uint8_t i = m_ucWorkerCount; i < m_ucHubCount; ++i)
    LOG_ERR(L"Hub[%d] not updated: at most %d hubs in one run", i, static_cast<int>(kMaxChildThreads));
  for (uint8_t i = 0; i < m_ucWorkerCount; ++i) {
    ChildThreadInfo& record = m_Dlg.m_ChildThreadInfo[i];
    record.hWnd = &m_Dlg;
    record.ucTargetNumber = i;
    record.ucTargetCount = m_ucWorkerCount;
    record.fElapsedTime = 0.0F;
    record.ucReserved = m_Info.ucReserved;
    record.stop.Arm();
    record.ucThreadState = childstate::kStarted;
    m_Dlg.m_pChildThread[i] = os::Env().StartThread([&record] { ChildThreadFun(&record); });
  }
}

void CMainRun::WaitForWorkers() {
  for (uint32_t pass = 1;; ++pass) {
    uint8_t finished = 0;
    for (uint8_t i = 0; i < m_ucWorkerCount; ++i)
      if (m_Dlg.m_ChildThreadInfo[i].ucThreadState == childstate::kFinished) ++finished;
    if (finished == m_ucWorkerCount) {
      LOG_MSG(L" All Thread done, ucCheckChildThreadFinishCount[%d]!!! ", finished);
      return;
    }
    if (pass >= kTimeOutPass) {
      TimeOut();
      return;
    }
    ReleaseOneLevel();
    os::Env().Sleep(kPassMs);
  }
}

void CMainRun::ReleaseOneLevel() {
  // Hubs closer to the host reset only after every hub below them has sent
  // its reset or finished.
  const uint8_t depth = m_Utility.m_MaxHubDepth;
  int waiting = 0;
  for (uint8_t i = 0; i < m_ucWorkerCount; ++i)
    if (m_Dlg.m_HubList.entry[i].m_ucHubDepth == depth) ++waiting;
  // A level that holds no hub of the run (only hubs of another maker hang
  // there) has no reset to wait for: the hubs above it get their turn.
  if (waiting == 0 && depth > 1) {
    m_Utility.m_MaxHubDepth = static_cast<uint8_t>(depth - 1);
    LOG_MSG(L" Reset Thread,pUtility.m_MaxHubDepth decrese [%d] ", depth - 1);
    return;
  }
  for (uint8_t i = 0; i < m_ucWorkerCount; ++i) {
    if (m_Dlg.m_HubList.entry[i].m_ucHubDepth != depth) continue;
    uint8_t state = m_Dlg.m_ChildThreadInfo[i].ucThreadState;
    if (state != childstate::kResetSent && state != childstate::kFinished) continue;
    if (--waiting == 0 && depth > 1) {
      m_Utility.m_MaxHubDepth = static_cast<uint8_t>(depth - 1);
      LOG_MSG(L" Reset Thread,pUtility.m_MaxHubDepth decrese [%d] ", depth - 1);
      break;
    }
  }
}

void CMainRun::TimeOut() {
  // The workers still running are asked to stop and end through their own
  // paths, leaving every lock they hold; only then do the locks go. A worker
  // waiting for a request its hub never completes sees the stop once the
  // request is cancelled.
  bool stopping = false;
  for (uint8_t i = 0; i < m_ucWorkerCount; ++i) {
    auto& thread = m_Dlg.m_pChildThread[i];
    if (m_Dlg.m_ChildThreadInfo[i].ucThreadState == childstate::kFinished || !thread || thread->Finished()) continue;
    m_Dlg.m_ChildThreadInfo[i].stop.Request();
    stopping = true;
  }
  if (stopping) os::Env().CancelDeviceRequests();
  bool allEnded = true;
  for (uint8_t i = 0; i < m_ucWorkerCount; ++i) {
    if (!m_Dlg.m_ChildThreadInfo[i].stop.Requested() || !m_Dlg.m_pChildThread[i]) continue;
    bool ended = m_Dlg.bJoinWorker(i);
    allEnded = allEnded && ended;
    // A worker still inside a request cannot show its hub's failure itself:
    // its row would keep the green of a hub at work.
    if (!ended && i < dlg::kHubRows) m_Dlg.m_Model.SetBarColour(dlg::kIdRowProgress[i], dlg::kFailColour);
    LOG_MSG(L" TerminateThread[%d] , dwErrorCode %d", i, ended ? 1 : 0);
  }
  for (ChildThreadInfo& record : m_Dlg.m_ChildThreadInfo) record.ucThreadState = childstate::kFinished;
  // A worker that is still inside a request may hold one of the locks.
  if (allEnded) m_Utility.vDeleteCriticalSection();
  LOG_MSG(L" TimeOut dwErrorCode %d", 0);
  m_Dlg.m_iRet = exitcode::kTimeOut;
  m_bTimedOut = true;
}

}  // namespace mainrun

void CMy508FWUpgradeToolDlg::vStopChildThreads() {
  // A worker that has reported its finish is only leaving its thread: it
  // is joined, not stopped, and the process's device requests stay usable.
  bool stopping = false;
  for (size_t i = 0; i < m_pChildThread.size(); ++i) {
    if (!m_pChildThread[i] || m_pChildThread[i]->Finished()) continue;
    if (m_ChildThreadInfo[i].ucThreadState == childstate::kFinished) continue;
    m_ChildThreadInfo[i].stop.Request();
    stopping = true;
  }
  if (stopping) os::Env().CancelDeviceRequests();  // none may stay in a request for ever
  for (size_t i = 0; i < m_pChildThread.size(); ++i) bJoinWorker(i);
}

bool CMy508FWUpgradeToolDlg::bJoinWorker(size_t index) {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::vStopChildThreads";
  auto& thread = m_pChildThread[index];
  if (!thread) return true;
  const bool ended = thread->Join(kWorkerEndLimitMs);
  if (!ended) {
    // A driver that never completes even a cancelled request keeps its
    // worker: the run's clean-up (driver package, power management) must
    // not wait for it. The thread is joined when the dialog goes, or ends
    // with the process.
    LOG_ERR(L"Worker[%d] did not end %d ms after it was given up, the clean-up goes on", static_cast<int>(index),
            static_cast<int>(kWorkerEndLimitMs));
    m_AbandonedWorkers.push_back(std::move(thread));
  }
  thread.reset();
  return ended;
}
