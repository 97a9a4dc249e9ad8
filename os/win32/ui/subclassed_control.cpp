/*
 * Puts a subclass procedure on a control and keeps at most one timer running on it; Detach kills
 * that timer and removes the subclass.
 */
#include "os/win32/ui/subclassed_control.h"

namespace ui {

SubclassedControl::SubclassedControl(HWND hwnd, SUBCLASSPROC proc, UINT_PTR subclassId, DWORD_PTR refData)
    : hwnd_(hwnd), proc_(proc), subclassId_(subclassId) {
  ::SetWindowSubclass(hwnd_, proc_, subclassId_, refData);
}

void SubclassedControl::SyncTimer(uint32_t wanted, uint32_t periodMs) {
  if (!hwnd_) return;
  // Same id and period: nothing to do; a failed SetTimer records none, so the next call retries.
  if (wanted == runningTimer_ && periodMs == runningPeriod_) return;
  if (runningTimer_) ::KillTimer(hwnd_, runningTimer_);
  runningTimer_ = 0;
  runningPeriod_ = 0;
  if (wanted && ::SetTimer(hwnd_, wanted, periodMs, nullptr)) {
    runningTimer_ = wanted;
    runningPeriod_ = periodMs;
  }
}

void SubclassedControl::Detach() {
  if (!hwnd_) return;
  if (runningTimer_) ::KillTimer(hwnd_, runningTimer_);
  ::RemoveWindowSubclass(hwnd_, proc_, subclassId_);
  hwnd_ = nullptr;
}

}  // namespace ui
