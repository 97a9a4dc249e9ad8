#include "views/win32/view_factory.h"

#include <algorithm>
#include <cmath>

#include "app/dialog.h"
#include "views/win32/win32_dialog_view.h"

namespace ui {

namespace {

// The view timer runs in the clock's milliseconds: a faster clock needs a
// longer interval for the same real pace (virtual time has no real pace).
uint32_t PumpInterval(double clockSpeed) {
  if (clockSpeed == 0) return Win32DialogView::kPumpRealMs;
  return static_cast<uint32_t>(std::max(1.0, std::round(Win32DialogView::kPumpRealMs * clockSpeed)));
}

}  // namespace

dlg::DialogViewFactory Win32ViewFactory(double clockSpeed) {
  return [clockSpeed](CMy508FWUpgradeToolDlg& dialog) -> std::unique_ptr<dlg::IDialogView> {
    // Hidden dialogs: "/SILENT" shows nothing, "/DOS" prints console lines.
    if (dialog.m_bSilent || dialog.m_bConsole) return nullptr;
    auto view = std::make_unique<Win32DialogView>(dialog);
    // Without a window nobody could press OK: no view, and the dialog closes
    // by itself once the run is over (and the clock keeps its pace).
    if (!view->Hwnd()) return nullptr;
    dialog.m_Loop.SetTimer(Win32DialogView::kViewTimer, PumpInterval(clockSpeed));
    return view;
  };
}

}  // namespace ui
