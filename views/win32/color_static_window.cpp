/*
 * Connects the platform-free colour static control to its Win32 window. The constructor builds the
 * control over the model with the system palette, then subclasses the window so that blink timer
 * ticks reach the control and repaint. Each setter forwards to the control and then calls Changed,
 * which starts, stops or keeps the window's timer to match what the control now asks, and
 * invalidates. The parent's colour message is answered through OnCtlColor, which records the
 * revision it painted so that Refresh can skip repaints nothing asked for.
 */
#include "views/win32/color_static_window.h"

#include <commctrl.h>

#include "views/win32/system_palette.h"

namespace ui {

namespace {
constexpr UINT_PTR kSubclassId = 0x7B02;
}  // namespace

ColorStaticWindow::ColorStaticWindow(HWND hwnd, dlg::CDialogModel& model, uint32_t id)
    : control_(model, id, SystemPalette()),
      window_(hwnd, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)) {}

LRESULT CALLBACK ColorStaticWindow::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                 DWORD_PTR refData) {
  auto* self = reinterpret_cast<ColorStaticWindow*>(refData);
  if (message == WM_NCDESTROY) {
    // WM_NCDESTROY is the window's last message: detaching here kills the timer and removes the
    // subclass while the handle is still valid, and the message still goes on to the next
    // procedure.
    self->window_.Detach();
  } else if (message == WM_TIMER && wParam == controls::CColorStaticST::kBlinkTimer) {
    self->control_.OnTimer(static_cast<uint32_t>(wParam));
    ::InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  }
  return SubclassedControl::Default(hwnd, message, wParam, lParam);
}

void ColorStaticWindow::Changed() {
  window_.SyncTimer(control_.TimerId(), control_.TimerPeriodMs());
  if (window_.get()) ::InvalidateRect(window_.get(), nullptr, TRUE);
}

void ColorStaticWindow::SetTextColor(uint32_t colour) {
  control_.SetTextColor(colour);
  Changed();
}

void ColorStaticWindow::SetBkColor(uint32_t colour) {
  control_.SetBkColor(colour);
  Changed();
}

void ColorStaticWindow::SetBlinkTextColors(uint32_t first, uint32_t second) {
  control_.SetBlinkTextColors(first, second);
  Changed();
}

void ColorStaticWindow::SetBlinkBkColors(uint32_t first, uint32_t second) {
  control_.SetBlinkBkColors(first, second);
  Changed();
}

void ColorStaticWindow::StartTextBlink(bool on, uint32_t speed) {
  control_.StartTextBlink(on, speed);
  Changed();
}

void ColorStaticWindow::StartBkBlink(bool on, uint32_t speed) {
  control_.StartBkBlink(on, speed);
  Changed();
}

void ColorStaticWindow::EnableNotify(HWND window, uint32_t message) {
  if (!window) {
    control_.EnableNotify(nullptr, message);
    return;
  }
  control_.EnableNotify(
      [window](uint32_t notifyMessage, uint32_t id) { ::PostMessageW(window, notifyMessage, id, 0); }, message);
}

HBRUSH ColorStaticWindow::OnCtlColor(HDC dc) {
  paintedRevision_ = control_.Revision();
  const controls::CColorStaticST::Colours colours = control_.OnCtlColor();
  ::SetTextColor(dc, ToColorRef(colours.text));
  ::SetBkColor(dc, ToColorRef(colours.background));
  // Brushes are cached by background colour and kept until this object goes, because the system
  // uses the returned brush after this call; a blinking background switches between two cached
  // brushes instead of making one per tick.
  Brush& brush = brushes_[colours.background];
  if (!brush) brush.Reset(::CreateSolidBrush(ToColorRef(colours.background)));
  return brush.get();
}

void ColorStaticWindow::Refresh(bool modelChanged) {
  HWND hwnd = window_.get();
  if (hwnd && (modelChanged || control_.Revision() != paintedRevision_)) ::InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace ui
