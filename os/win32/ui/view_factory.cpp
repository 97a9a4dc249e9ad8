#include "os/win32/ui/view_factory.h"

#include <algorithm>
#include <cmath>

#include "app/dialog.h"
#include "os/sim/scheduler.h"
#include "os/win32/ui/win32_dialog_view.h"
#include "os/win32/windows_surface.h"

namespace ui {

namespace {

constexpr double kWatchSpeed = 10;

// A simulated PC's clock runs in real time for a person watching the
// window (TLX_SIM_SPEED when set); the view timer follows its pace.
uint32_t PumpInterval(os::sim::Scheduler* clock) {
  if (!clock) return Win32DialogView::kPumpRealMs;
  const auto chosen = os::win32::EnvironmentValue(L"TLX_SIM_SPEED");
  if (!(chosen && !chosen->empty()) && clock->Virtual()) clock->SetSpeed(kWatchSpeed);
  if (clock->Virtual()) return Win32DialogView::kPumpRealMs;
  return static_cast<uint32_t>(std::max(1.0, std::round(Win32DialogView::kPumpRealMs * clock->Speed())));
}

}  // namespace

dlg::DialogViewFactory Win32ViewFactory(os::sim::Scheduler* simClock) {
  return [simClock](CMy508FWUpgradeToolDlg& dialog) -> std::unique_ptr<dlg::IDialogView> {
    // Hidden dialogs: "/SILENT" shows nothing, "/DOS" prints console lines.
    if (dialog.m_bSilent || dialog.m_bConsole) return nullptr;
    auto view = std::make_unique<Win32DialogView>(dialog);
    // Without a window nobody could press OK: no view, and the dialog closes
    // by itself once the run is over (and the clock keeps its pace).
    if (!view->Hwnd()) return nullptr;
    dialog.m_Loop.SetTimer(Win32DialogView::kViewTimer, PumpInterval(simClock));
    return view;
  };
}

}  // namespace ui
