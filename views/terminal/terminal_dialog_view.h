// The update dialog in the terminal (window mode): drawn whenever the model
// changes, OK on Enter (when the button is enabled), the window's close on
// Esc or q. It runs on the dialog thread: the dialog's loop calls Refresh
// after every message, and a timer of the view's own brings it the keys
// between them.
//
// The clock: with a person watching, the simulated PC runs at the pace the
// program's entry chose (os/sim/watch_pace.h); the view's key timer follows
// it. Without a terminal there is no view and time stays virtual.
#pragma once

#include <cstdint>

#include "app/dialog_view.h"
#include "views/terminal/dialog_painter.h"

class CMy508FWUpgradeToolDlg;

namespace terminal {

class TerminalUi;

class TerminalDialogView final : public dlg::IDialogView {
 public:
  static constexpr uint32_t kViewTimer = 100;  // the dialog's only other timer is 1
  static constexpr uint32_t kKeyPollRealMs = 40;

  // `ui` has the terminal open. `clockSpeed`: the clock's milliseconds per
  // real millisecond while the view is shown (0: virtual time).
  TerminalDialogView(TerminalUi& ui, CMy508FWUpgradeToolDlg& dialog, double clockSpeed);
  ~TerminalDialogView() override;

  // The view timer's interval in the clock's milliseconds.
  static uint32_t KeyPollInterval(double clockSpeed);

 private:
  void Refresh();
  // True once the dialog has ended; the terminal is then given back.
  bool Ended();

  TerminalUi& ui_;
  CMy508FWUpgradeToolDlg& dialog_;
  DialogPainter painter_;
  bool released_ = false;
};

}  // namespace terminal
