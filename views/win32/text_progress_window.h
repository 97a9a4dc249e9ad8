// The Win32 face of `CTextProgressCtrl`: a progress control of the dialog
// (or any progress window) taken over by subclassing. Every progress
// message, the standard PBM_* ones and the control's own 1126..1132, is
// answered by the platform-free control, which keeps range, position, step,
// bar colour and the percentage switch in the dialog model; the window only
// paints what the control describes, off-screen through `CMyMemDC`, and runs
// the marquee timer.
//
// Lives on the thread that owns the window; destroyed before the window or
// with it (WM_NCDESTROY detaches it).
#pragma once

#include <cstdint>

#include "app/controls/text_progress_ctrl.h"
#include "os/win32/win_api.h"
#include "views/win32/subclassed_control.h"

namespace ui {

class TextProgressWindow {
 public:
  // Takes over `hwnd`; its PBS_VERTICAL style makes the bar vertical.
  TextProgressWindow(HWND hwnd, dlg::CDialogModel& model, uint32_t id);
  TextProgressWindow(const TextProgressWindow&) = delete;
  TextProgressWindow& operator=(const TextProgressWindow&) = delete;

  HWND Hwnd() const { return window_.get(); }
  controls::CTextProgressCtrl& Control() { return control_; }
  // Repaints when the model changed (`modelChanged`) or the control did
  // since the last paint.
  void Refresh(bool modelChanged);

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR idSubclass,
                                       DWORD_PTR refData);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool IsControlMessage(UINT message) const;
  void Paint(HDC dc, const RECT& client);

  dlg::CDialogModel& model_;
  const uint32_t id_;
  controls::CTextProgressCtrl control_;
  uint64_t paintedRevision_ = ~0ull;
  // Last, so that the window is taken over only once the control exists and
  // given back before it goes.
  SubclassedControl window_;
};

}  // namespace ui
