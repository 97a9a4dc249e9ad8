/*
 * Wraps a window subclass installed through the common controls' subclass functions, each looked
 * up once and kept in a function-local static. A failed lookup or install leaves the handle null,
 * so SyncTimer and Detach then do nothing. SyncTimer keeps at most one timer for the owner; Detach
 * kills it and removes the subclass.
 */
#include "views/win32/subclassed_control.h"

#include "os/win32/system_library.h"

namespace ui {

namespace {
template <typename Function>
Function CommonControlsFunction(const char* name) {
  return os::win32::SystemFunction<Function>(L"comctl32.dll", name);
}
}  // namespace

LRESULT SubclassedControl::Default(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static const auto next = CommonControlsFunction<decltype(&::DefSubclassProc)>("DefSubclassProc");
  // Without DefSubclassProc the message goes to DefWindowProcW instead of the control's own
  // procedure.
  return next ? next(hwnd, message, wParam, lParam) : ::DefWindowProcW(hwnd, message, wParam, lParam);
}

SubclassedControl::SubclassedControl(HWND hwnd, SUBCLASSPROC proc, UINT_PTR subclassId, DWORD_PTR refData)
    : hwnd_(hwnd), proc_(proc), subclassId_(subclassId) {
  static const auto install = CommonControlsFunction<decltype(&::SetWindowSubclass)>("SetWindowSubclass");
  if (!install || !install(hwnd_, proc_, subclassId_, refData)) hwnd_ = nullptr;
}

void SubclassedControl::SyncTimer(uint32_t wanted, uint32_t periodMs) {
  if (!hwnd_) return;
  if (wanted == runningTimer_ && periodMs == runningPeriod_) return;
  if (runningTimer_) ::KillTimer(hwnd_, runningTimer_);
  runningTimer_ = 0;
  runningPeriod_ = 0;
  // A failed SetTimer leaves both fields at zero, so the next call tries again.
  if (wanted && ::SetTimer(hwnd_, wanted, periodMs, nullptr)) {
    runningTimer_ = wanted;
    runningPeriod_ = periodMs;
  }
}

void SubclassedControl::Detach() {
  if (!hwnd_) return;
  if (runningTimer_) ::KillTimer(hwnd_, runningTimer_);
  static const auto remove = CommonControlsFunction<decltype(&::RemoveWindowSubclass)>("RemoveWindowSubclass");
  if (remove) remove(hwnd_, proc_, subclassId_);
  hwnd_ = nullptr;
}

}  // namespace ui
