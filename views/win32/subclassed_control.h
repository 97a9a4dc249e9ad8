// A control of the dialog taken over by subclassing, with the one timer its
// platform-free control may ask for (the colour static's blink, the bar's
// marquee). The window is given back, and the timer stopped, by Detach (the
// owner calls it on WM_NCDESTROY) or when this object goes.
//
// Lives on the thread that owns the window. The subclass functions come from
// the common controls loaded from System32 (os/win32/system_library.h).
#pragma once

#include <cstdint>

#include "os/win32/win_api.h"

#include <commctrl.h>

namespace ui {

class SubclassedControl {
 public:
  // Installs `proc` on `hwnd`; it gets `refData` (its owner) with every message.
  SubclassedControl(HWND hwnd, SUBCLASSPROC proc, UINT_PTR subclassId, DWORD_PTR refData);
  ~SubclassedControl() { Detach(); }
  SubclassedControl(const SubclassedControl&) = delete;
  SubclassedControl& operator=(const SubclassedControl&) = delete;

  // The window; nullptr once detached.
  HWND get() const { return hwnd_; }

  // Runs timer `wanted` every `periodMs` (`wanted` 0: no timer). A timer
  // that already runs so is left alone: setting it again would restart its
  // period and a steady stream of setters would starve its ticks.
  void SyncTimer(uint32_t wanted, uint32_t periodMs);

  void Detach();

  // DefSubclassProc: the message to the control's next procedure.
  static LRESULT Default(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  HWND hwnd_;
  const SUBCLASSPROC proc_;
  const UINT_PTR subclassId_;
  uint32_t runningTimer_ = 0;
  uint32_t runningPeriod_ = 0;
};

}  // namespace ui
