// The dialog thread: the message loop that delivers the progress timer and
// the commands of the controls, and the views that may watch it.
#include "app/dialog.h"

bool CMy508FWUpgradeToolDlg::bRunOver() const {
  if (!m_pMainThread) return true;  // no run was started, or none could be
  if (!m_bRunFinished) return false;
  // The timer stops once it has shown the finished run.
  return !m_Loop.TimerRunning(kProgressTimer) || g_MainThreadInfo.ucStatus != runstatus::kFinished;
}

int CMy508FWUpgradeToolDlg::RunModalLoop() {
  dlg::CDialogLoop::Handlers handlers;
  handlers.ended = [this] { return m_Model.ModalResult().has_value(); };
  handlers.onTimer = [this](uint32_t id) { OnTimer(id); };
  handlers.afterMessage = [this] {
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
    case dlg::kIdOk:
      OnBnClickedButtonOk();
      break;
    case dlg::kResultCancel:  // the window's close request
      OnClose();
      break;
    default:
      break;
  }
}

void CMy508FWUpgradeToolDlg::PostCommand(uint32_t controlId) {
  m_Loop.Post([this, controlId] { OnCommand(controlId); });
}

void CMy508FWUpgradeToolDlg::vAttachView(std::function<void()> refresh) { m_ViewRefresh = std::move(refresh); }
