/*
 * Binds the dialog to the terminal: the painter becomes the UI's background, and each dialog
 * refresh hands pending keys to the dialog as commands, then repaints if the picture changed. Once
 * the model holds a modal result, the timer and background are dropped and the terminal is
 * released, only once.
 */
#include "views/terminal/terminal_dialog_view.h"

#include <algorithm>
#include <cmath>

#include "app/dialog.h"
#include "views/terminal/terminal_ui.h"

namespace terminal {

uint32_t TerminalDialogView::KeyPollInterval(double clockSpeed) {
  // A clock running at half real speed polls every 20 of its milliseconds; the interval never
  // falls below 1.
  if (clockSpeed == 0) return kKeyPollRealMs;
  return static_cast<uint32_t>(std::max(1.0, std::round(kKeyPollRealMs * clockSpeed)));
}

TerminalDialogView::TerminalDialogView(TerminalUi& ui, CMy508FWUpgradeToolDlg& dialog, double clockSpeed)
    : ui_(ui), dialog_(dialog), painter_(dialog.m_Model) {
  ui_.SetBackground({[this] { painter_.Tick(os::Env().NowMs()); }, [this] { return painter_.Revision(); },
                     [this](Screen& screen) { painter_.Paint(screen); }});
  dialog_.vAttachView([this] { Refresh(); });
  dialog_.m_Loop.SetTimer(kViewTimer, KeyPollInterval(clockSpeed));
  ui_.Redraw(true);
}

TerminalDialogView::~TerminalDialogView() {
  dialog_.m_Loop.KillTimer(kViewTimer);
  ui_.SetBackground({});
}

bool TerminalDialogView::Ended() {
  if (!dialog_.m_Model.ModalResult()) return false;
  if (!released_) {
    released_ = true;
    dialog_.m_Loop.KillTimer(kViewTimer);
    ui_.SetBackground({});
    ui_.Release();
  }
  return true;
}

void TerminalDialogView::Refresh() {
  if (Ended()) return;
  for (Key key : ui_.TakeDialogKeys()) {
    if (key == Key::kEnter) {
      const dlg::Control ok = dialog_.m_Model.Get(dlg::kIdOk);
      if (ok.visible && ok.enabled) dialog_.OnCommand(dlg::kIdOk);
    } else {
      // Escape and q both take this branch.
      dialog_.OnCommand(dlg::kResultCancel);  // the window's close
    }
    if (Ended()) return;
  }
  // Nobody can press OK any more: the end of input stands for it once the
  // dialog has nothing left to do but wait.
  if (ui_.InputEnded() && dialog_.bRunOver()) {
    dialog_.OnCommand(dlg::kIdOk);
    Ended();
    return;
  }
  // Repaints only when the revision, size or box differs from the frame last shown.
  ui_.Redraw(false);
}

}  // namespace terminal
