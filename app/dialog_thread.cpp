// The dialog thread: the message loop that delivers the progress timer and
// the commands of the controls, and the views that may watch it.
#include "app/dialog.h"
#include "base/debug_log.h"

bool CMy508FWUpgradeToolDlg::bRunOver() const {
  if (!m_pMainThread) return true;  // no run was started, or none could be
  if (!m_bRunFinished) return false;
  // The timer stops once it has shown the finished run.
  return !m_Loop.TimerRunning(kProgressTimer) || g_MainThreadInfo.ucStatus != runstatus::kFinished;
}

bool CMy508FWUpgradeToolDlg::bRunInProgress() const { return m_pMainThread && !m_bRunFinished && !m_bRunSettled; }

int CMy508FWUpgradeToolDlg::RunModalLoop() {
  dlg::CDialogLoop::Handlers handlers;
  handlers.ended = [this] { return m_Model.ModalResult().has_value(); };
  handlers.onTimer = [this](uint32_t id) { OnTimer(id); };
  handlers.afterMessage = [this] {
    vFollowRunState();
    if (m_ViewRefresh) {
      m_ViewRefresh();
    } else if (bRunOver() && !m_Model.ModalResult()) {
      OnBnClickedButtonOk();  // nobody else can press it
    }
  };
  m_Loop.Run(handlers);
  return m_Model.ModalResult().value_or(dlg::kResultOk);
}

void CMy508FWUpgradeToolDlg::OnCommand(uint32_t controlId) {
  switch (controlId) {
    case dlg::kIdStart:
      if (m_Model.Get(dlg::kIdStart).enabled) OnBnClickedButtonStart();
      break;
    case dlg::kIdOk:  // the OK button, or Enter
      if (!bRefuseEndDuringRun(L"OK")) OnBnClickedButtonOk();
      break;
    case dlg::kResultCancel:  // the window's close box, or Esc
      if (!bRefuseEndDuringRun(L"Close")) OnClose();
      break;
    default:
      break;
  }
}

void CMy508FWUpgradeToolDlg::PostCommand(uint32_t controlId) {
  m_Loop.Post([this, controlId] { OnCommand(controlId); });
}

void CMy508FWUpgradeToolDlg::vAttachView(std::function<void()> refresh) { m_ViewRefresh = std::move(refresh); }

bool CMy508FWUpgradeToolDlg::bRefuseEndDuringRun(const wchar_t* request) {
  constexpr const wchar_t* kLogScope = L"CMy508FWUpgradeToolDlg::OnCommand";
  // Ending now would stop the workers in the middle of a flash write and
  // skip the clean-up (filter driver, power management), and the caller
  // would read the exit code of a run that never finished.
  if (!bRunInProgress()) return false;
  LOG_WRN(L"%s refused, the update is still running", request);
  return true;
}

void CMy508FWUpgradeToolDlg::vFollowRunState() {
  const bool running = bRunInProgress();
  if (running == m_bRunShownRunning) return;
  m_bRunShownRunning = running;
  m_Model.Enable(dlg::kIdOk, !running);
  // Neither sleep nor Ctrl+C may end a run in the middle of a flash write (a
  // view also refuses the end of the Windows session meanwhile).
  os::Env().HoldForRun(running);
}
