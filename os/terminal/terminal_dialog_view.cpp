/*
 * Binds the firmware dialog to the terminal. The constructor paces the clock for a person, paints
 * the dialog as the terminal's background and starts a timer whose ticks call Refresh. Refresh
 * turns queued keys into OK or Cancel commands, then redraws. Ended releases the terminal once,
 * the first time the model has a modal result.
 */
#include "os/terminal/terminal_dialog_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/dialog.h"
#include "os/terminal/terminal_ui.h"

namespace terminal {

void TerminalDialogView::PaceForAPerson(os::sim::Scheduler& clock, const char* chosenSpeed) {
  if (chosenSpeed && *chosenSpeed) return;  // the machine already runs at the chosen pace
  // Only a virtual clock is slowed to watching speed; a clock already running in real time keeps
  // its speed.
  if (clock.Virtual()) clock.SetSpeed(kWatchSpeed);
}

uint32_t TerminalDialogView::KeyPollInterval(const os::sim::Scheduler& clock) {
  if (clock.Virtual()) return kKeyPollRealMs;
  // The timer counts clock milliseconds, so the real interval is scaled by the speed: 50 real ms
  // at speed 10 becomes 500, and never less than 1. A virtual clock gets the interval unscaled.
  return static_cast<uint32_t>(std::max(1.0, std::round(kKeyPollRealMs * clock.Speed())));
}

TerminalDialogView::TerminalDialogView(TerminalUi& ui, CMy508FWUpgradeToolDlg& dialog)
    : ui_(ui), dialog_(dialog), painter_(dialog.m_Model) {
  auto& clock = ui_.Machine().Clock();
  PaceForAPerson(clock, std::getenv("TLX_SIM_SPEED"));
  ui_.SetBackground({[this] { painter_.Tick(os::Env().NowMs()); }, [this] { return painter_.Revision(); },
                     [this](Screen& screen) { painter_.Paint(screen); }});
  dialog_.vAttachView([this] { Refresh(); });
  dialog_.m_Loop.SetTimer(kViewTimer, KeyPollInterval(clock));
  ui_.Redraw(true);
}

TerminalDialogView::~TerminalDialogView() {
  dialog_.m_Loop.KillTimer(kViewTimer);
  ui_.SetBackground({});
}

bool TerminalDialogView::Ended() {
  if (!dialog_.m_Model.ModalResult()) return false;
  // released_ makes the timer kill and the terminal release happen only once, even though Ended is
  // called after every key.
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
    // Enter presses OK only while that button is visible and enabled; any other key acts as
    // closing the window.
    if (key == Key::kEnter) {
      const dlg::Control ok = dialog_.m_Model.Get(dlg::kIdOk);
      if (ok.visible && ok.enabled) dialog_.OnCommand(dlg::kIdOk);
    } else {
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
  ui_.Redraw(false);
}

}  // namespace terminal
