// The Win32 face of `CColorStaticST`: a static control of the dialog taken
// over by subclassing for its blink timer. Its parent answers
// WM_CTLCOLORSTATIC for it through OnCtlColor (the dialog's window procedure
// asks), with the colours of the platform-free control: the model's text
// colour, the background colour and the blink phases.
//
// Lives on the thread that owns the window.
#pragma once

#include <cstdint>
#include <map>

#include "app/controls/color_static_st.h"
#include "views/win32/gdi_objects.h"
#include "views/win32/subclassed_control.h"

namespace ui {

class ColorStaticWindow {
 public:
  ColorStaticWindow(HWND hwnd, dlg::CDialogModel& model, uint32_t id);
  ColorStaticWindow(const ColorStaticWindow&) = delete;
  ColorStaticWindow& operator=(const ColorStaticWindow&) = delete;

  HWND Hwnd() const { return window_.get(); }
  controls::CColorStaticST& Control() { return control_; }

  // Setters of the control that redraw it and keep its timer running.
  void SetTextColor(uint32_t colour);
  void SetBkColor(uint32_t colour);
  void SetBlinkTextColors(uint32_t first, uint32_t second);
  void SetBlinkBkColors(uint32_t first, uint32_t second);
  void StartTextBlink(bool on, uint32_t speed = controls::CColorStaticST::kNormal);
  void StartBkBlink(bool on, uint32_t speed = controls::CColorStaticST::kNormal);
  // Posts `message` (wParam: the control's id) to `window` on every blink
  // tick that turns a phase on; nullptr stops the notifications.
  void EnableNotify(HWND window, uint32_t message = controls::CColorStaticST::kDefaultNotifyMessage);

  // The parent's WM_CTLCOLORSTATIC answer: sets the colours into `dc` and
  // answers the background brush (owned by this object).
  HBRUSH OnCtlColor(HDC dc);

  // Repaints when the model or the control changed since the last paint.
  void Refresh(bool modelChanged);

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR idSubclass,
                                       DWORD_PTR refData);
  void Changed();

  controls::CColorStaticST control_;
  std::map<uint32_t, Brush> brushes_;  // one per background colour in use
  uint64_t paintedRevision_ = ~0ull;
  // Last, so that the window is taken over only once the control exists and
  // given back before it goes.
  SubclassedControl window_;
};

}  // namespace ui
